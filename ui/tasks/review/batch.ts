// Deciding many pending changes at once, through the store's batch actions.
// Each batch returns the text for its error box, or null when everything
// went through.

import type { StoreApi } from "zustand/vanilla";
import type { StagedChange } from "../../core/api";
import { messageOf } from "../../core/store/context";
import type { AppStore } from "../../core/store";
import { pendingChanges } from "./pending";

function failureReport(failures: string[], verb: "aprovados" | "rejeitados"): string | null {
  if (failures.length === 0) return null;
  return [`${failures.length} item(ns) não puderam ser ${verb}:`, ...failures].join("\n");
}

/** Pending changes of the same task and tool as the one shown (at least the shown one). */
export function sameKindPending(staged: readonly StagedChange[], shown: StagedChange) {
  if (!shown.task_id) return [];
  return pendingChanges(staged).filter(
    (c) => c.task_id === shown.task_id && c.tool_name === shown.tool_name,
  );
}

/** Approves the shown change's kind within its task in one call of the service. */
export async function approveSameKind(
  store: StoreApi<AppStore>,
  shown: StagedChange,
): Promise<string | null> {
  if (!shown.task_id) return null;
  try {
    const failures = await store.getState().approveSameKind(shown.task_id, shown.tool_name);
    return failureReport(failures, "aprovados");
  } catch (err) {
    return messageOf(err);
  }
}

export async function approveAll(store: StoreApi<AppStore>): Promise<string | null> {
  return failureReport(await store.getState().approveAllPending(), "aprovados");
}

export async function rejectAll(store: StoreApi<AppStore>): Promise<string | null> {
  return failureReport(await store.getState().rejectAllPending(), "rejeitados");
}
