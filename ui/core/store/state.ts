// The store's data fields, in declaration order, and their initial values.

import type {
  AutonomyLevel,
  ChatTurn,
  FileEntry,
  ModelProfile,
  Procedure,
  Scope,
  ServiceStatus,
  StagedChange,
  Task,
  TaskEvent,
  User,
} from "../api";
import type { Update } from "../host/updater";
import type { ProtectionReview } from "../protection/relay";
import { readStorage } from "../storage";
import {
  AGENT_PANEL_MIN_WIDTH,
  currentWindowWidth,
  SIDEBAR_MIN_WIDTH,
  storedWidth,
} from "./widths";

export type Theme = "dark" | "light";
export type SidebarView = "explorer" | "toolbox" | "procedures" | "assistant" | "settings";

export interface TerminalSession {
  id: string;
  label: string;
  /** The session's secret from the worker: only its holder may attach to or end it. */
  chave?: string;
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

export interface AppState {
  theme: Theme;
  autonomy: AutonomyLevel;
  sidebarVisible: boolean;
  sidebarView: SidebarView;
  bottomPanelOpen: boolean;
  sidebarWidth: number;
  agentPanelWidth: number;
  modelProfiles: ModelProfile[];
  modoPacote: boolean | null;
  terminalSessions: TerminalSession[];
  activeTerminalSessionId: string | null;
  chatTurns: Record<string, ChatTurn[]>;
  pendingQuestion: PendingQuestion | null;
  procedureCaptureFor: string | null;
  procedureDraft: ProcedureDraft | null;
  composerDraft: ComposerDraft | null;
  resolvingChangeId: string | null;
  user: User | null;
  token: string | null;
  scope: Scope | null;
  focusPath: string | null;
  /** Raised each time the local worker received the work folder from the channel bootstrap. */
  workerFoldersSent: number;
  status: ServiceStatus | null;
  tools: unknown[];
  staged: StagedChange[];
  revisaoProtecao: ProtectionReview | null;
  tasks: Task[];
  saldo: number | null;
  saldoFalhas: number;
  procedures: Procedure[];
  events: Record<string, TaskEvent[]>;
  activeTaskId: string | null;
  preview: PreviewTarget | null;
  fileTabs: FileEntry[];
  busy: boolean;
  error: string | null;
  aviso: string | null;
  reasoningChoice: boolean | null;
  atualizacao: UpdatePrompt;
}

export function storedAutonomy(): AutonomyLevel {
  return readStorage("zavo:autonomy") === "autonomous_log"
    ? "autonomous_log"
    : "ask_on_irreversible";
}

export function initialState(): AppState {
  const windowWidth = currentWindowWidth();
  return {
    theme: "dark",
    autonomy: storedAutonomy(),
    sidebarVisible: true,
    sidebarView: "explorer",
    bottomPanelOpen: false,
    sidebarWidth: storedWidth(readStorage("zavo:sidebarWidth"), SIDEBAR_MIN_WIDTH, windowWidth),
    agentPanelWidth: storedWidth(
      readStorage("zavo:agentPanelWidth"),
      AGENT_PANEL_MIN_WIDTH,
      windowWidth,
    ),
    modelProfiles: [],
    modoPacote: null,
    terminalSessions: [],
    activeTerminalSessionId: null,
    chatTurns: {},
    pendingQuestion: null,
    procedureCaptureFor: null,
    procedureDraft: null,
    composerDraft: null,
    resolvingChangeId: null,
    user: null,
    token: readStorage("zavo:token"),
    scope: null,
    focusPath: null,
    workerFoldersSent: 0,
    status: null,
    tools: [],
    staged: [],
    revisaoProtecao: null,
    tasks: [],
    saldo: null,
    saldoFalhas: 0,
    procedures: [],
    events: {},
    activeTaskId: null,
    preview: null,
    fileTabs: [],
    busy: false,
    error: null,
    aviso: null,
    reasoningChoice: null,
    atualizacao: {
      update: null,
      dismissed: false,
      phase: "pergunta",
      received: 0,
      total: null,
      error: null,
    },
  };
}
