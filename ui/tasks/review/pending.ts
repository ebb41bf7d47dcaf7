// Which staged change the workspace shows. Pending changes take the
// workspace over from any open file; a change that got decided is shown in
// its fresh state until the next decision moves on.

import type { StoreApi } from "zustand/vanilla";
import type { StagedChange } from "../../core/api";
import type { AppStore, PreviewTarget } from "../../core/store";
import { pendingChanges } from "../../core/taskRules/staged";

export { pendingChanges };

/** The preview the workspace should move to, or undefined to leave it as it is. */
export function nextPreview(
  staged: readonly StagedChange[],
  preview: PreviewTarget | null,
): PreviewTarget | undefined {
  const shown = preview?.kind === "staged" ? preview.change : null;
  const fresh = shown ? staged.find((c) => c.id === shown.id) : undefined;
  if (shown && fresh && fresh.status !== shown.status) return { kind: "staged", change: fresh };
  const pending = pendingChanges(staged);
  if (pending.length === 0) return undefined;
  if (fresh?.status === "pending" && fresh.type !== "question") return undefined;
  return { kind: "staged", change: pending[0] };
}

/** Keeps the preview on a pending change whenever the staged list or the preview changes. */
export function followPendingChanges(store: StoreApi<AppStore>): () => void {
  const apply = (state: AppStore) => {
    const next = nextPreview(state.staged, state.preview);
    if (next) state.setPreview(next);
  };
  apply(store.getState());
  return store.subscribe((state, previous) => {
    if (state.staged !== previous.staged || state.preview !== previous.preview) apply(state);
  });
}
