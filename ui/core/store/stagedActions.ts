// Approving, rejecting and reverting staged changes, including the case
// where another path resolved the change first.

import type { AppActions, ChangeAction } from "./actions";
import { background, messageOf, type StoreContext } from "./context";

type StagedActions = Pick<
  AppActions,
  "resolveChange" | "approveChange" | "rejectChange" | "revertChange"
>;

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
        await get().refreshStaged();
        background(get().refreshTasks());
        background(get().refreshSaldo());
        const owner = taskId ?? get().staged.find((c) => c.id === id)?.task_id ?? null;
        const active = get().activeTaskId;
        // follow the agent's continuation of a task whose stream had ended
        if (owner && owner === active && !streams.has(active)) get().openEvents(active);
      }
    },
    approveChange: (id, comment) => get().resolveChange(id, "approve", comment),
    rejectChange: (id, reason) => get().resolveChange(id, "reject", reason),
    revertChange: (id) => get().resolveChange(id, "revert"),
  };
}
