// The store's initial fields, gathered from the groups of actions that keep
// them; their types are the contract's.

import type { AppState } from "./contract";
import { layoutState } from "./layoutActions";
import { liveEventState } from "./liveEvents";
import { refreshState } from "./refreshActions";
import { scopeState } from "./scopeActions";
import { sessionState } from "./sessionActions";
import { stagedState } from "./stagedActions";
import { taskState } from "./taskActions";
import { updateState } from "./updateActions";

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
