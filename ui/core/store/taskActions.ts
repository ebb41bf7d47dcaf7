// Submitting tasks, moving between conversations, questions, chat turns,
// the independent audit, procedure capture and the protection gate.

import type { ChatTurn } from "../api";
import { AUTHORIZE_CHOICE } from "../taskRules/protocol";
import { PROCEDURE_CAPTURE_REQUEST } from "./captureRequest";
import type { AppState, TaskActions, TaskState } from "./contract";
import { background, messageOf, sleep, type StoreContext } from "./context";
import { restoreRecords } from "./inbound";

export function taskState(): TaskState {
  return {
    activeTaskId: null,
    busy: false,
    chatTurns: {},
    pendingQuestion: null,
    procedureCaptureFor: null,
    revisaoProtecao: null,
  };
}

export const NO_FOLDER_FOR_TASK_TEXT =
  "Nenhuma pasta de trabalho selecionada — escolha uma pelo Explorador antes de mandar uma tarefa.";
const AUDIT_HEADING = "**Auditoria independente**";
const AUDIT_POLL_MS = 5_000;
const AUDIT_WAIT_MS = 30 * 60_000;

function countAudits(turns: ChatTurn[]): number {
  return turns
    .flatMap((turn) => turn.parts ?? [])
    .filter((part) => typeof part.text === "string" && part.text.startsWith(AUDIT_HEADING)).length;
}

function parseTime(text: string | undefined): number {
  return text === undefined ? NaN : Date.parse(text);
}

export function taskActions(ctx: StoreContext): TaskActions {
  const { set, get, deps, review } = ctx;
  const api = deps.cloudApi;

  /** Every text of the turns passes through the relay, tool parameters included. */
  const restoreTurns = (turns: ChatTurn[]) => restoreRecords(deps)(turns);

  /** Pause, resume and cancel: shown in the agent panel and thrown to the calling view. */
  async function controlActive(operation: (taskId: string) => Promise<unknown>) {
    const active = get().activeTaskId;
    if (!active) return;
    try {
      await operation(active);
      await get().refreshTasks();
    } catch (err) {
      set({ error: messageOf(err) });
      throw err;
    }
  }

  function storeTurns(taskId: string, turns: ChatTurn[]) {
    set({ chatTurns: { ...get().chatTurns, [taskId]: turns } });
  }

  return {
    loadRecentTasks: async (limit) =>
      restoreRecords(deps)(await deps.cloudApi.resumoTarefasRecentes(limit)),

    async searchTasks(text) {
      const groups = await deps.cloudApi.buscarTarefas(text);
      return Array.isArray(groups) ? restoreRecords(deps)(groups) : [];
    },

    async sendMessage(text, moduleId, procedure_id) {
      if (text.trim() === "") return;
      if (!get().scope) {
        set({ error: NO_FOLDER_FOR_TASK_TEXT });
        throw new Error(NO_FOLDER_FOR_TASK_TEXT);
      }
      const outbound = await get().outboundText(text);
      set({ busy: true, error: null });
      try {
        const active = get().activeTaskId;
        const { task_id } = await api.createTask(
          outbound,
          moduleId ?? null,
          active,
          procedure_id ?? null,
          active ? null : get().reasoningChoice,
        );
        set({ activeTaskId: task_id });
        get().openEvents(task_id);
        background(get().refreshTasks());
      } catch (err) {
        set({ error: messageOf(err) });
        throw err;
      } finally {
        set({ busy: false });
      }
    },

    startNewConversation() {
      const active = get().activeTaskId;
      if (active) get().closeEvents(active);
      set({ activeTaskId: null, preview: null, error: null, aviso: null, pendingQuestion: null });
    },

    resumeSession(taskId) {
      set({ activeTaskId: taskId, pendingQuestion: null });
      const store = get();
      background(store.loadTaskFolder(taskId));
      store.openEvents(taskId);
      background(store.fetchChatTurns(taskId));
      background(store.refreshStaged());
      background(store.refreshTasks());
    },

    async deleteSession(taskId) {
      try {
        await api.deleteTask(taskId);
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      get().closeEvents(taskId);
      if (get().activeTaskId === taskId) set({ activeTaskId: null });
      const events = { ...get().events };
      delete events[taskId];
      set({ events });
      await get().refreshTasks();
    },

    pauseTask: () => controlActive((id) => api.pauseTask(id)),
    resumeTask: () => controlActive((id) => api.resumeTask(id)),
    cancelTask: () =>
      controlActive(async (id) => {
        await api.cancelTask(id);
        const preview = get().preview;
        set({
          pendingQuestion: null,
          preview: preview?.kind === "staged" && preview.change.task_id === id ? null : preview,
        });
        await get().refreshStaged();
      }),

    async answerQuestion(choice) {
      const question = get().pendingQuestion;
      if (!question) return;
      try {
        if (question.pasta_pedida && choice === AUTHORIZE_CHOICE) {
          await deps.authorizeChannelFolder(question.pasta_pedida);
        }
        const outbound = await get().outboundText(choice);
        await api.answerQuestion(question.change_id, outbound);
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      set({ pendingQuestion: null });
      background(get().refreshTasks());
    },

    async deleteChatTurn(turnId) {
      const active = get().activeTaskId;
      if (!active) return;
      try {
        await api.deleteChatTurn(active, turnId);
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      const turns = get().chatTurns[active] ?? [];
      const index = turns.findIndex((turn) => turn.id === turnId);
      if (index < 0) return;
      const from = parseTime(turns[index].created_at);
      const until = index + 1 < turns.length ? parseTime(turns[index + 1].created_at) : Infinity;
      const events = get().events[active];
      const next: Partial<AppState> = {
        chatTurns: { ...get().chatTurns, [active]: turns.filter((_, i) => i !== index) },
      };
      if (events) {
        const kept = events.filter((event) => {
          const time = parseTime(event.timestamp);
          return Number.isNaN(time) || !(time >= from && time < until);
        });
        next.events = { ...get().events, [active]: kept };
      }
      set(next);
    },

    async fetchChatTurns(taskId) {
      try {
        storeTurns(taskId, await restoreTurns(await api.getTaskChat(taskId)));
      } catch {
        // the chat is fetched again on the next opening or stream end
      }
    },

    async auditTask(taskId) {
      let before: number;
      try {
        const known = get().chatTurns[taskId];
        before = countAudits(known ?? (await api.getTaskChat(taskId)));
        await api.auditTask(taskId);
        await get().refreshTasks();
      } catch (err) {
        set({ error: messageOf(err) });
        return;
      }
      for (let waited = 0; waited < AUDIT_WAIT_MS;) {
        await sleep(AUDIT_POLL_MS);
        waited += AUDIT_POLL_MS;
        let turns: ChatTurn[];
        try {
          turns = await api.getTaskChat(taskId);
        } catch {
          continue;
        }
        if (countAudits(turns) > before) {
          storeTurns(taskId, await restoreTurns(turns));
          await get().refreshTasks();
          return;
        }
      }
    },

    async requestProcedureCapture() {
      const active = get().activeTaskId;
      if (!active) return;
      set({ procedureCaptureFor: active, procedureDraft: null });
      try {
        await get().sendMessage(PROCEDURE_CAPTURE_REQUEST);
      } catch {
        set({ procedureCaptureFor: null });
      }
    },

    outboundText(text) {
      return deps.protectForSend(
        text,
        (pending) =>
          new Promise<string | null>((resolve) => {
            // a review still open is superseded: its sender gives up
            review.resolve?.(null);
            review.resolve = resolve;
            set({ revisaoProtecao: pending });
          }),
      );
    },

    decideProtectionReview(value) {
      const resolve = review.resolve;
      review.resolve = null;
      set({ revisaoProtecao: null });
      resolve?.(value);
    },
  };
}
