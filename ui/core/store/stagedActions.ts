// Approving, rejecting and reverting staged changes, one at a time or in
// batches, including the case where another path resolved the change first.

import type { StagedChange } from "../api";
import { pendingChanges } from "../taskRules/staged";
import { toolLabel } from "../taskRules/toolLabels";
import type { ChangeAction, StagedActions, StagedState } from "./contract";
import { background, messageOf, type StoreContext } from "./context";

export const stagedState = (): StagedState => ({ resolvingChangeId: null });

const failureLine = (change: StagedChange, err: unknown) =>
  `${toolLabel(change.tool_name)}: ${messageOf(err)}`;

const RESULTING_STATUS: Record<ChangeAction, string> = {
  approve: "applied",
  reject: "rejected",
  revert: "reverted",
};

export const ALREADY_APPLIED_TEXT =
  "Esta alteração já tinha sido aplicada por outra aprovação — use Desfazer se quiser revertê-la.";

export function resolvedElsewhereText(status: string | undefined): string {
  return `Esta alteração já tinha sido resolvida por outro caminho (situação: ${status ?? "desconhecida"}).`;
}

export function stagedActions({ set, get, deps, streams }: StoreContext): StagedActions {
  const api = deps.cloudApi;

  function call(id: string, action: ChangeAction, note?: string | null) {
    if (action === "approve") return api.approveChange(id, note);
    if (action === "reject") return api.rejectChange(id, note);
    return api.revertChange(id);
  }

  /** Decides whether a failed call still left the change where the user wanted it. */
  async function settleFailure(id: string, action: ChangeAction, message: string) {
    await get().refreshStaged();
    const change = get().staged.find((c) => c.id === id);
    const settled = !change || change.status !== "pending";
    if (settled && action === "approve" && message.includes("falha ao aplicar")) {
      set({ error: null });
      return;
    }
    if (settled && message.includes("não 'pending'")) {
      if (change?.status === RESULTING_STATUS[action]) {
        set({ error: null });
        return;
      }
      const text =
        change?.status === "applied" ? ALREADY_APPLIED_TEXT : resolvedElsewhereText(change?.status);
      set({ error: text });
      throw new Error(text, { cause: message });
    }
    set({ error: message });
    throw new Error(message);
  }

  /** What follows every decision: fresh lists, and the task's stream again if it had ended. */
  async function afterDecision(owner: () => string | null) {
    await get().refreshStaged();
    background(get().refreshTasks());
    background(get().refreshBalance());
    const taskId = owner();
    const active = get().activeTaskId;
    // follow the agent's continuation of a task whose stream had ended
    if (taskId && taskId === active && !streams.has(active)) get().openEvents(active);
  }

  return {
    async resolveChange(id, action, note) {
      const taskId = get().staged.find((c) => c.id === id)?.task_id ?? null;
      set({ resolvingChangeId: id });
      try {
        await call(id, action, note);
        set({ error: null });
      } catch (err) {
        await settleFailure(id, action, messageOf(err));
      } finally {
        set({ resolvingChangeId: null });
        await afterDecision(() => taskId ?? get().staged.find((c) => c.id === id)?.task_id ?? null);
      }
    },
    approveChange: (id, comment) => get().resolveChange(id, "approve", comment),
    rejectChange: (id, reason) => get().resolveChange(id, "reject", reason),
    revertChange: (id) => get().resolveChange(id, "revert"),

    async approveSameKind(taskId, toolName) {
      try {
        const { failed } = await api.approveStagedBatch(taskId, { tool_name: toolName });
        return Array.isArray(failed) ? failed.map((f) => String(f?.error ?? "")) : [];
      } finally {
        await afterDecision(() => taskId);
      }
    },

    /*
     * In passes: approvals let the agent stage more, so each pass takes the
     * pending changes that the pass before did not hold. A change that keeps
     * failing is retried at most every other pass, and only after a pass that
     * approved something; so two changes that keep failing cannot hand the
     * batch back and forth for ever.
     */
    async approveAllPending() {
      const failures = new Map<string, string>();
      const tried = new Set<string>();
      let pass = pendingChanges(get().staged);
      while (pass.length > 0) {
        let approved = 0;
        for (const change of pass) {
          tried.add(change.id);
          try {
            await get().approveChange(change.id);
            failures.delete(change.id);
            approved++;
          } catch (err) {
            failures.set(change.id, failureLine(change, err));
          }
        }
        const done = new Set(pass.map((c) => c.id));
        pass = pendingChanges(get().staged).filter((c) => !done.has(c.id));
        if (approved === 0 && pass.every((c) => tried.has(c.id))) break;
      }
      return [...failures.values()];
    },

    async rejectAllPending() {
      const failures: string[] = [];
      for (const change of pendingChanges(get().staged)) {
        try {
          await get().rejectChange(change.id);
        } catch (err) {
          failures.push(failureLine(change, err));
        }
      }
      return failures;
    },
  };
}
