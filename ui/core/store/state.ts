// The types the store's fields are made of, and the whole record of fields
// with its initial values, gathered from the groups of actions that keep them.

import type { FileEntry, StagedChange } from "../api";
import type { Update } from "../host/updater";
import { layoutState, type LayoutState } from "./layoutActions";
import { liveEventState, type LiveEventState } from "./liveEvents";
import { refreshState, type RefreshState } from "./refreshActions";
import { scopeState, type ScopeState } from "./scopeActions";
import { sessionState, type SessionState } from "./sessionActions";
import { stagedState, type StagedState } from "./stagedActions";
import { taskState, type TaskState } from "./taskActions";
import { updateState, type UpdateState } from "./updateActions";

export type Theme = "dark" | "light";
export type SidebarView = "explorer" | "toolbox" | "procedures" | "assistant" | "settings";

export interface TerminalSession {
  id: string;
  label: string;
  /** The session's secret from the worker: only its holder may attach to or end it. */
  secret?: string;
}

export interface PendingQuestion {
  change_id: string;
  question: string;
  options: string[];
  allow_free_text: boolean;
  pasta_pedida: string | null;
}

export interface ProcedureDraft {
  name: string;
  roteiro: string;
}

export interface ComposerDraft {
  text: string;
  moduleId: string | null;
}

export type PreviewTarget =
  { kind: "staged"; change: StagedChange } | { kind: "file"; file: FileEntry };

export type UpdatePhase = "pergunta" | "baixando" | "instalando" | "erro";

/** The update modal: the last update a check found and how far it got. */
export interface UpdatePrompt {
  update: Update | null;
  /** The user chose "Depois" or "Fechar". */
  dismissed: boolean;
  phase: UpdatePhase;
  /** Bytes received, summed over the download's progress events. */
  received: number;
  /** The download's size, when the server told it. */
  total: number | null;
  error: string | null;
}

/** The store's fields: each group lives beside the actions that keep it. */
export type AppState = LayoutState &
  RefreshState &
  ScopeState &
  SessionState &
  TaskState &
  StagedState &
  LiveEventState &
  UpdateState;

export function initialState(): AppState {
  return {
    ...layoutState(),
    ...refreshState(),
    ...scopeState(),
    ...sessionState(),
    ...taskState(),
    ...stagedState(),
    ...liveEventState(),
    ...updateState(),
  };
}
