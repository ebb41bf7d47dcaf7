// Refreshers: each replaces one field with the service's answer. Lists that
// polls fetch are replaced only when their JSON differs, so an unchanged
// answer re-renders nothing.

import type { StagedChange } from "../api";
import type { PendingQuestion, RefreshActions, RefreshState } from "./contract";
import { messageOf, type StoreContext } from "./context";
import { restoreRecords } from "./inbound";

export function refreshState(): RefreshState {
  return {
    modelProfiles: [],
    modoPacote: null,
    status: null,
    tools: [],
    staged: [],
    tasks: [],
    saldo: null,
    saldoFalhas: 0,
    procedures: [],
  };
}

export function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

const asText = (value: unknown) => (typeof value === "string" ? value : "");

export function questionFromStaged(change: StagedChange): PendingQuestion {
  const params = ((change.detail?.params ?? {}) as Record<string, unknown>) || {};
  const asked = asText(params.pasta_pedida);
  return {
    change_id: change.id,
    question: asText(params.question),
    options: Array.isArray(params.options) ? params.options.map(String) : [],
    allow_free_text: params.allow_free_text !== false,
    pasta_pedida: change.tool_name === "request_scope_expansion" && asked !== "" ? asked : null,
  };
}

const pendingOf = (list: StagedChange[]) => list.filter((change) => change.status === "pending");

export function refreshActions({ set, get, deps }: StoreContext): RefreshActions {
  const api = deps.cloudApi;
  return {
    async refreshScope() {
      try {
        set({ scope: await api.getScope() });
      } catch (err) {
        set({ error: messageOf(err) });
      }
    },
    async refreshStatus() {
      try {
        set({ status: await api.getStatus() });
      } catch {
        // background data: the next refresh tries again
      }
    },
    async refreshTools() {
      try {
        set({ tools: await api.listTools() });
      } catch (err) {
        set({ error: messageOf(err) });
      }
    },
    async refreshStaged() {
      let fresh: StagedChange[];
      try {
        // plans, previews and questions are the model's words
        fresh = await restoreRecords(deps)(await api.listStaged());
      } catch {
        return;
      }
      const pendingNow = pendingOf(fresh);
      if (pendingNow.length !== pendingOf(get().staged).length) {
        deps.mark("stagedPendingChanged", {
          pendingNow: pendingNow.length,
          tools: pendingNow.map((change) => change.tool_name),
        });
      }
      if (!sameJson(fresh, get().staged)) set({ staged: fresh });
      const { activeTaskId, pendingQuestion } = get();
      if (!activeTaskId || pendingQuestion) return;
      const question = fresh.find(
        (change) =>
          change.task_id === activeTaskId &&
          change.status === "pending" &&
          change.type === "question",
      );
      if (question) set({ pendingQuestion: questionFromStaged(question) });
    },
    async refreshTasks() {
      try {
        // descriptions and risk reasons travel protected
        const tasks = await restoreRecords(deps)(await api.listTasks());
        if (!sameJson(tasks, get().tasks)) set({ tasks });
      } catch {
        // background data: the next poll tries again
      }
    },
    async refreshBalance() {
      try {
        const { saldo } = await api.getCreditos();
        if (saldo !== get().saldo || get().saldoFalhas !== 0) set({ saldo, saldoFalhas: 0 });
      } catch {
        set({ saldoFalhas: get().saldoFalhas + 1 });
      }
    },
    async refreshProcedures() {
      try {
        const procedures = await api.listProcedures();
        if (!sameJson(procedures, get().procedures)) set({ procedures });
      } catch {
        // background data: the next refresh tries again
      }
    },
    async refreshPackageConfig() {
      try {
        set({ modoPacote: (await api.getPacoteConfig()).modo_pacote });
      } catch {
        set({ modoPacote: false });
      }
    },
    async refreshModelProfiles() {
      try {
        set({ modelProfiles: await api.listModelProfiles() });
      } catch (err) {
        set({ error: messageOf(err) });
      }
    },
    async refreshAll() {
      const store = get();
      await Promise.all([
        store.refreshScope(),
        store.refreshStatus(),
        store.refreshTools(),
        store.refreshStaged(),
        store.refreshTasks(),
        store.refreshModelProfiles(),
        store.refreshPackageConfig(),
        store.refreshBalance(),
        store.refreshProcedures(),
      ]);
    },

    async saveModelProfile(fields, id) {
      try {
        if (id) await api.updateModelProfile(id, fields);
        else await api.createModelProfile(fields);
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      await get().refreshModelProfiles();
      await get().refreshStatus();
    },
    async deleteModelProfile(id) {
      try {
        await api.deleteModelProfile(id);
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      await get().refreshModelProfiles();
      await get().refreshStatus();
    },
    async activateModelProfile(id) {
      try {
        await api.activateModelProfile(id);
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      await get().refreshStatus();
    },
  };
}
