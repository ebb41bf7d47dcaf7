// Which staged changes still wait for the user's decision.

import type { StagedChange } from "../api";

/** Changes waiting for the user; questions are answered in the conversation instead. */
export function pendingChanges(staged: readonly StagedChange[]): StagedChange[] {
  return staged.filter((c) => c.status === "pending" && c.type !== "question");
}
