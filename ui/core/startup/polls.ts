// The periodic refreshes of a signed-in session: staged changes and tasks
// every 5 s, and the balance every 30 s while some task is still working.

import type { StoreApi } from "zustand/vanilla";
import type { AppStore } from "../store";
import { isKnownBusy } from "../taskRules/status";

export const STAGED_AND_TASKS_MS = 5_000;
export const BALANCE_MS = 30_000;

type Timer = ReturnType<typeof setInterval>;

export function startPolls(store: StoreApi<AppStore>): () => void {
  let stagedTimer: Timer | null = null;
  let balanceTimer: Timer | null = null;

  const follow = (state: AppStore) => {
    const signedIn = state.user !== null;
    const anyBusy = signedIn && state.tasks.some((task) => isKnownBusy(task.status));
    if (signedIn && !stagedTimer) {
      stagedTimer = setInterval(() => {
        void store.getState().refreshStaged();
        void store.getState().refreshTasks();
      }, STAGED_AND_TASKS_MS);
    } else if (!signedIn && stagedTimer) {
      clearInterval(stagedTimer);
      stagedTimer = null;
    }
    if (anyBusy && !balanceTimer) {
      balanceTimer = setInterval(() => void store.getState().refreshBalance(), BALANCE_MS);
    } else if (!anyBusy && balanceTimer) {
      clearInterval(balanceTimer);
      balanceTimer = null;
    }
  };

  follow(store.getState());
  const unsubscribe = store.subscribe(follow);
  return () => {
    unsubscribe();
    if (stagedTimer) clearInterval(stagedTimer);
    if (balanceTimer) clearInterval(balanceTimer);
  };
}
