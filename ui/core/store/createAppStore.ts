// The application store: one record of state and actions. An update merges
// a partial record and notifies subscribers only when some field changed.

import { createStore, type StateCreator, type StoreApi } from "zustand/vanilla";
import type { AppState, AppStore } from "./contract";
import { defaultDeps, type StoreContext, type StoreDeps } from "./context";
import { accountActions } from "./accountActions";
import { analysisActions } from "./analysisActions";
import { assistantActions } from "./assistantActions";
import { creditActions } from "./creditActions";
import { folderActions } from "./folderActions";
import { layoutActions } from "./layoutActions";
import { liveEventActions } from "./liveEvents";
import { procedureActions } from "./procedureActions";
import { profileActions } from "./profileActions";
import { protectionActions } from "./protectionActions";
import { refreshActions } from "./refreshActions";
import { scopeActions } from "./scopeActions";
import { sessionActions } from "./sessionActions";
import { stagedActions } from "./stagedActions";
import { initialState } from "./state";
import { taskActions } from "./taskActions";
import { updateActions } from "./updateActions";
import { componentActions } from "./componentActions";
import { teamActions } from "./teamActions";
import { visionActions } from "./visionActions";

function changesAnything(current: object, partial: object): boolean {
  const record = current as Record<string, unknown>;
  return Object.entries(partial).some(([key, value]) => !Object.is(record[key], value));
}

/** Wraps `setState` so that a merge that changes nothing notifies nobody. */
function changedOnly(config: StateCreator<AppStore>): StateCreator<AppStore> {
  return (set, get, api) => {
    const quietSet: typeof set = ((partial, replace) => {
      const next = typeof partial === "function" ? partial(get()) : partial;
      if (!replace && !changesAnything(get(), next)) return;
      (set as (p: unknown, r?: boolean) => void)(next, replace);
    }) as typeof set;
    api.setState = quietSet;
    return config(quietSet, get, api);
  };
}

export function createAppStore(overrides: Partial<StoreDeps> = {}): StoreApi<AppStore> {
  const deps: StoreDeps = { ...defaultDeps, ...overrides };
  return createStore<AppStore>()(
    changedOnly((set, get) => {
      const ctx: StoreContext = {
        set: (partial: Partial<AppState>) => set(partial),
        get,
        deps,
        streams: new Map(),
        review: { resolve: null },
      };
      return {
        ...initialState(),
        ...layoutActions(ctx),
        ...refreshActions(ctx),
        ...profileActions(ctx),
        ...scopeActions(ctx),
        ...liveEventActions(ctx),
        ...taskActions(ctx),
        ...stagedActions(ctx),
        ...sessionActions(ctx),
        ...accountActions(ctx),
        ...folderActions(ctx),
        ...analysisActions(ctx),
        ...procedureActions(ctx),
        ...creditActions(ctx),
        ...assistantActions(ctx),
        ...updateActions(ctx),
        ...teamActions(ctx),
        ...visionActions(ctx),
        ...componentActions(ctx),
        ...protectionActions(ctx),
      };
    }),
  );
}
