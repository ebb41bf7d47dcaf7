// Deciding many pending changes at once. Each batch returns the text for its
// error box, or null when everything went through.

import type { StoreApi } from "zustand/vanilla";
import type { CloudApi, StagedChange } from "../../core/api";
import { messageOf } from "../../core/store/context";
import type { AppStore } from "../../core/store";
import { toolLabel } from "../activity/toolLabels";
import { pendingChanges } from "./pending";

function failureReport(failures: string[], verb: "aprovados" | "rejeitados"): string | null {
  if (failures.length === 0) return null;
  return [`${failures.length} item(ns) não puderam ser ${verb}:`, ...failures].join("\n");
}

const failureLine = (change: StagedChange, err: unknown) =>
  `${toolLabel(change.tool_name)}: ${messageOf(err)}`;

/** Pending changes of the same task and tool as the one shown (at least the shown one). */
export function sameKindPending(staged: readonly StagedChange[], shown: StagedChange) {
  if (!shown.task_id) return [];
  return pendingChanges(staged).filter(
    (c) => c.task_id === shown.task_id && c.tool_name === shown.tool_name,
  );
}

export type BatchApi = Pick<CloudApi, "approveStagedBatch">;

/** Approves the shown change's kind within its task in one call of the service. */
export async function approveSameKind(
  store: StoreApi<AppStore>,
  api: BatchApi,
  shown: StagedChange,
): Promise<string | null> {
  if (!shown.task_id) return null;
  try {
    const { failed } = await api.approveStagedBatch(shown.task_id, { tool_name: shown.tool_name });
    await store.getState().refreshStaged();
    const errors = Array.isArray(failed) ? failed.map((f) => String(f?.error ?? "")) : [];
    return failureReport(errors, "aprovados");
  } catch (err) {
    return messageOf(err);
  }
}

/**
 * Approves everything pending, in passes: approvals let the agent stage more,
 * so each pass takes the pending changes that the pass before did not hold.
 * A change that keeps failing is retried at most every other pass, and only
 * after a pass that approved something; so two changes that keep failing
 * cannot hand the batch back and forth for ever.
 */
export async function approveAll(store: StoreApi<AppStore>): Promise<string | null> {
  const failures = new Map<string, string>();
  const tried = new Set<string>();
  let pass = pendingChanges(store.getState().staged);
  while (pass.length > 0) {
    let approved = 0;
    for (const change of pass) {
      tried.add(change.id);
      try {
        await store.getState().approveChange(change.id);
        failures.delete(change.id);
        approved++;
      } catch (err) {
        failures.set(change.id, failureLine(change, err));
      }
    }
    const done = new Set(pass.map((c) => c.id));
    pass = pendingChanges(store.getState().staged).filter((c) => !done.has(c.id));
    if (approved === 0 && pass.every((c) => tried.has(c.id))) break;
  }
  return failureReport([...failures.values()], "aprovados");
}

/** Rejects every pending change once, without a reason. */
export async function rejectAll(store: StoreApi<AppStore>): Promise<string | null> {
  const failures: string[] = [];
  for (const change of pendingChanges(store.getState().staged)) {
    try {
      await store.getState().rejectChange(change.id);
    } catch (err) {
      failures.push(failureLine(change, err));
    }
  }
  return failureReport(failures, "rejeitados");
}
