// A task's live event stream as the store sees it: events are appended,
// streamed text is restored in place, questions and finishes trigger the
// refreshes that bring the rest of the interface up to date.

import type { TaskEvent } from "../api";
import { protectionNotice } from "../protection/notice";
import { captureAnswer, isProcedureScript } from "../taskRules/capture";
import { EventMarker } from "../taskRules/protocol";
import { isKnownBusy } from "../taskRules/status";
import type { LiveEventActions, LiveEventState, PendingQuestion } from "./contract";
import { background, type StoreContext } from "./context";
import { restoreRecords } from "./inbound";

export const liveEventState = (): LiveEventState => ({ events: {} });

export const QUESTION_MARKERS = new Set<string>([
  "ask_user",
  "request_scope_expansion",
  EventMarker.timeExceeded,
  EventMarker.maxTurnsExceeded,
  EventMarker.creditBudgetExceeded,
  EventMarker.criticGate,
  EventMarker.visionRouting,
  EventMarker.visionProtection,
  EventMarker.audioProtection,
  EventMarker.decisionCycle,
  EventMarker.procedureInputs,
]);

/** Statuses of an event that only come once the run is no longer waiting. */
const QUESTION_ENDING_STATUSES = new Set(["running", "done", "error", "cancelled", "partial"]);

export const CAPTURE_REJECTED_TEXT =
  "O Zavo respondeu com um resumo, não com o roteiro completo — nada foi salvo. Peça de novo em “Salvar como Procedimento”.";

const asText = (value: unknown) => (typeof value === "string" ? value : "");

export function questionFromEvent(event: TaskEvent): PendingQuestion {
  const detail = event.detail ?? {};
  const asked = asText(detail.path);
  return {
    change_id: asText(detail.change_id),
    question: asText(detail.question),
    options: Array.isArray(detail.options) ? detail.options.map(String) : [],
    allow_free_text: detail.allow_free_text !== false,
    pasta_pedida: event.tool_name === "request_scope_expansion" && asked !== "" ? asked : null,
  };
}

export function liveEventActions(ctx: StoreContext): LiveEventActions {
  const { set, get, deps, streams } = ctx;

  /**
   * A reopened stream replays the run from its start; events the list already
   * holds are not added twice. Stream ids grow, so only an id at or below the
   * newest one needs a look through the list.
   */
  function alreadyHeld(list: TaskEvent[], event: TaskEvent): boolean {
    const seq = Number(event.id);
    const newest = Number(list[list.length - 1]?.id);
    if (event.id === undefined || !Number.isFinite(seq) || !(seq <= newest)) return false;
    return list.some((held) => held.id === event.id);
  }

  function append(taskId: string, event: TaskEvent): boolean {
    const events = get().events;
    const list = events[taskId] ?? [];
    if (alreadyHeld(list, event)) return false;
    set({ events: { ...events, [taskId]: [...list, event] } });
    return true;
  }

  /** Replaces the streamed text of that very event, wherever it now stands. */
  function patchStreamText(taskId: string, event: TaskEvent, text: string) {
    const events = get().events;
    const list = events[taskId];
    const index = list?.indexOf(event) ?? -1;
    if (index < 0) return;
    const patched: TaskEvent = { ...event, detail: { ...event.detail, text } };
    const next = list.slice();
    next[index] = patched;
    set({ events: { ...events, [taskId]: next } });
  }

  /**
   * The question shows at once; its restored words replace it when the worker
   * answers, unless the question has gone or changed in the meantime.
   */
  function showQuestion(question: PendingQuestion) {
    set({ pendingQuestion: question });
    background(
      restoreRecords(deps)(question).then((restored) => {
        if (restored !== question && get().pendingQuestion === question) {
          set({ pendingQuestion: restored });
        }
      }),
    );
  }

  function onEvent(taskId: string, event: TaskEvent) {
    const store = get();
    const fresh = append(taskId, event);
    const tool = event.tool_name ?? "";

    if (tool === EventMarker.protectionNotice) {
      const notice = protectionNotice(event.detail);
      if (notice) set({ aviso: notice });
    }

    const streamed = event.detail?.text;
    if (fresh && tool === EventMarker.stream && typeof streamed === "string") {
      background(
        deps.restoreInbound(streamed).then((restored) => {
          if (restored !== streamed) patchStreamText(taskId, event, restored);
        }),
      );
    }

    if (!tool) {
      if (event.status === "done" || event.status === "error") {
        deps.mark("taskFinished", { taskId, status: event.status });
        background(store.refreshTasks());
        background(store.refreshBalance());
      } else {
        background(store.refreshTasks());
      }
    }

    // A stream replays its run from the start, questions already answered
    // included: once a later event shows the run went on, the question is over.
    if (
      QUESTION_ENDING_STATUSES.has(event.status) &&
      !QUESTION_MARKERS.has(tool) &&
      get().activeTaskId === taskId &&
      get().pendingQuestion
    ) {
      set({ pendingQuestion: null });
    }

    if (event.status === "awaiting_confirmation") {
      background(store.refreshTasks());
      background(store.refreshBalance());
      if (QUESTION_MARKERS.has(tool)) {
        // only the active task's question is shown; others arrive with their task
        if (get().activeTaskId === taskId) showQuestion(questionFromEvent(event));
      } else if (tool) {
        background(store.refreshStaged());
      }
    }
  }

  /**
   * Only the active task's events and chat are shown: those of a task that is
   * neither active nor followed by a stream go, and come back from the
   * service when it is opened again (its stream replays the run).
   */
  function forgetUnshown(keep: string | null) {
    const { events, chatTurns } = get();
    const unshown = (id: string) => id !== keep && !streams.has(id);
    const gone = [...new Set([...Object.keys(events), ...Object.keys(chatTurns)])].filter(unshown);
    if (gone.length === 0) return;
    const without = <T>(record: Record<string, T>) =>
      Object.fromEntries(Object.entries(record).filter(([id]) => !gone.includes(id)));
    set({ events: without(events), chatTurns: without(chatTurns) });
  }

  async function takeCaptureAnswer(taskId: string) {
    await get().fetchChatTurns(taskId);
    if (get().procedureCaptureFor !== taskId) return;
    const answer = captureAnswer(get().chatTurns[taskId] ?? []);
    if (answer === null) return;
    if (!isProcedureScript(answer)) {
      deps.mark("procedureCaptureRejected", { taskId, chars: answer.length });
      set({ procedureCaptureFor: null, error: CAPTURE_REJECTED_TEXT });
    } else {
      deps.mark("procedureCaptureOpened", { taskId, chars: answer.length });
      set({ procedureCaptureFor: null, procedureDraft: { name: "", roteiro: answer } });
    }
  }

  return {
    openEvents(taskId) {
      const task = get().tasks.find((t) => t.id === taskId);
      if (!isKnownBusy(task?.status)) set({ events: { ...get().events, [taskId]: [] } });
      streams.get(taskId)?.close();
      streams.delete(taskId);
      const handle = deps.openTaskEventStream(
        taskId,
        (event) => onEvent(taskId, event),
        () => {
          deps.mark("sseClosed", { taskId });
          if (streams.get(taskId) === handle) streams.delete(taskId);
          forgetUnshown(get().activeTaskId);
          background(takeCaptureAnswer(taskId));
          if (get().activeTaskId === taskId) background(get().refreshStaged());
        },
      );
      streams.set(taskId, handle);
      forgetUnshown(taskId);
    },
    closeEvents(taskId) {
      streams.get(taskId)?.close();
      streams.delete(taskId);
      forgetUnshown(get().activeTaskId === taskId ? null : get().activeTaskId);
    },
  };
}
