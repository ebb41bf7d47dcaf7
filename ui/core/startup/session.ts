// What follows each new user record: load everything once, then give a
// package account without a team mode the mode `normal`.

import type { StoreApi } from "zustand/vanilla";
import type { AppStore } from "../store";

export async function afterSignIn(store: StoreApi<AppStore>): Promise<void> {
  await store.getState().refreshAll();
  const { modoPacote, status, user } = store.getState();
  if (!modoPacote || !status || status.pacote_modo || !user) return;
  if (!user.cadastro_completo || user.termos_pendentes) return;
  try {
    await store.getState().setWorkingMode("normal");
  } catch {
    // the next start tries again
  }
}

/** Runs `afterSignIn` each time the user record is replaced by a non-null one. */
export function followSignIn(store: StoreApi<AppStore>): () => void {
  return store.subscribe((state, previous) => {
    if (state.user && state.user !== previous.user) void afterSignIn(store);
  });
}
