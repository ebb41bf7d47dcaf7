// An in-memory cloud service for the review and question views' tests: it
// keeps staged changes and decides them the way the real service does,
// including its refusal of a change that is no longer pending.

import { vi } from "vitest";
import type { StoreApi } from "zustand/vanilla";
import type { CloudApi, StagedChange, Task } from "../../core/api";
import { createAppStore } from "../../core/store/createAppStore";
import type { AppStore } from "../../core/store";
import type { StoreDeps } from "../../core/store/context";

export const change = (id: string, fields: Partial<StagedChange> = {}): StagedChange => ({
  id,
  task_id: "t1",
  type: "action",
  tool_name: "file_write",
  status: "pending",
  detail: {},
  ...fields,
});

const DECIDED = { approve: "applied", reject: "rejected", revert: "reverted" } as const;
type Decision = keyof typeof DECIDED;

export function testCloud(initial: StagedChange[] = [], tasks: Task[] = []) {
  const staged = initial.map((c) => ({ ...c }));
  /** Every decision asked for, in order, as "approve c1". */
  const decisions: string[] = [];
  /** A change whose approval always fails, with the service's message. */
  const failing = new Map<string, string>();
  /** Changes the agent stages once a given change is approved. */
  const stagesAfter = new Map<string, StagedChange[]>();
  /** While set, every decision waits for it. */
  const hold: { until: Promise<void> | null } = { until: null };

  async function decide(id: string, decision: Decision) {
    decisions.push(`${decision} ${id}`);
    if (hold.until) await hold.until;
    const record = staged.find((c) => c.id === id);
    if (!record) throw new Error("Alteração não encontrada.");
    const from = decision === "revert" ? "applied" : "pending";
    if (record.status !== from) {
      throw new Error(`A alteração está '${record.status}', não 'pending': ela já foi decidida.`);
    }
    const failure = decision === "approve" ? failing.get(id) : undefined;
    if (failure !== undefined) {
      // the service records a change it could not apply
      if (failure.includes("falha ao aplicar")) record.status = "failed";
      throw new Error(failure);
    }
    record.status = DECIDED[decision];
    if (decision === "approve") staged.push(...(stagesAfter.get(id) ?? []));
    return {};
  }

  const api = {
    listStaged: vi.fn(async () => staged.map((c) => ({ ...c }))),
    approveChange: vi.fn<(id: string, comment?: string | null) => Promise<object>>((id) =>
      decide(id, "approve"),
    ),
    rejectChange: vi.fn<(id: string, reason?: string | null) => Promise<object>>((id) =>
      decide(id, "reject"),
    ),
    revertChange: vi.fn((id: string) => decide(id, "revert")),
    approveStagedBatch: vi.fn(async (taskId: string, filter: Record<string, unknown>) => {
      const failed: { error: string }[] = [];
      for (const c of staged) {
        if (c.task_id !== taskId || c.tool_name !== filter.tool_name || c.status !== "pending") {
          continue;
        }
        if (failing.has(c.id)) failed.push({ error: failing.get(c.id)! });
        else c.status = "applied";
      }
      return { failed };
    }),
    answerQuestion: vi.fn<(changeId: string, choice: string) => Promise<object>>(async () => ({})),
    listTasks: vi.fn(async () => tasks),
    getTask: vi.fn(async (id: string) => {
      const task = tasks.find((t) => t.id === id);
      if (!task) throw new Error("não existe");
      return task;
    }),
    getTaskChat: vi.fn(async () => []),
    getCreditos: vi.fn(async () => ({ saldo: 10 })),
    pauseTask: vi.fn(async () => ({})),
    resumeTask: vi.fn(async () => ({})),
    cancelTask: vi.fn(async () => ({})),
  };

  return { api, staged, decisions, failing, stagesAfter, hold };
}

export type TestCloud = ReturnType<typeof testCloud>;

/** A store on the in-memory service, without event streams or protection. */
export function storeOn(cloud: TestCloud, deps: Partial<StoreDeps> = {}): StoreApi<AppStore> {
  return createAppStore({
    cloudApi: cloud.api as unknown as CloudApi,
    openTaskEventStream: () => ({ close() {} }),
    protectForSend: async (text) => text,
    restoreInbound: async (text) => text,
    mark: () => undefined,
    ...deps,
  });
}
