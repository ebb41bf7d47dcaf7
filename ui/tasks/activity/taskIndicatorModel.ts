// The status bar's summary of the active task.

import type { Task, TaskEvent } from "../../core/api";
import { EventMarker } from "../../core/taskRules/protocol";
import { numberOf, stampOf, thinkingVerb, toolOf, turnText } from "./activityModel";

export type IndicatorKind = "error" | "waiting" | "paused" | "working";

export interface IndicatorState {
  kind: IndicatorKind;
  text: string;
  title: string;
  /** The time budget is more than 80 % spent. */
  amber: boolean;
}

const AMBER_SHARE = 0.8;

export function indicatorStatus(
  task: Task | undefined,
  events: readonly TaskEvent[],
): string | null {
  return task?.status ?? events.at(-1)?.status ?? null;
}

function newestTurn(events: readonly TaskEvent[]): TaskEvent | null {
  for (let i = events.length - 1; i >= 0; i--)
    if (toolOf(events[i]) === EventMarker.turn) return events[i];
  return null;
}

/** Task time before the newest turn plus the time since it began, in seconds. */
function runningSeconds(turn: TaskEvent | null, now: number): number {
  if (!turn) return 0;
  const since = (now - stampOf(turn)) / 1000;
  return (numberOf(turn.detail?.elapsed_seconds) ?? 0) + (since > 0 ? since : 0);
}

/** Whether the status makes the indicator keep its time current. */
export const ticksFor = (status: string | null) => status === "pending" || status === "running";

export function indicatorState(
  status: string | null,
  events: readonly TaskEvent[],
  now: number,
): IndicatorState | null {
  if (status === null || status === "done" || status === "cancelled") return null;
  const newest = events.at(-1);
  const said = newest?.verb_human ?? "";
  if (status === "error")
    return { kind: "error", text: "Erro na tarefa", title: said, amber: false };
  if (status === "awaiting_confirmation") {
    return {
      kind: "waiting",
      text: "Esperando você",
      title: "A tarefa está parada esperando uma resposta/aprovação sua",
      amber: false,
    };
  }
  if (status === "paused") {
    return { kind: "paused", text: "Pausada", title: "Você pausou esta tarefa", amber: false };
  }
  const turn = newestTurn(events);
  const turnPart = turn ? turnText(turn.detail) : null;
  const seconds = runningSeconds(turn, now);
  const budget = numberOf(turn?.detail?.max_task_seconds);
  const withTurn = (text: string) => (turnPart ? `${text} · ${turnPart}` : text);
  return {
    kind: "working",
    text: `${withTurn(thinkingVerb(newest))} · ${Math.round(seconds)}s`,
    title: withTurn(said || "Rodando"),
    amber: budget !== null && seconds > budget * AMBER_SHARE,
  };
}

/** When the shown seconds next change: each rounded second, counted from the newest turn. */
export function nextIndicatorChange(events: readonly TaskEvent[], now: number): number | null {
  const turn = newestTurn(events);
  const start = stampOf(turn);
  if (!turn || Number.isNaN(start)) return null;
  if (now < start) return start + 1;
  const base = numberOf(turn.detail?.elapsed_seconds) ?? 0;
  const seconds = base + (now - start) / 1000;
  return start + (Math.round(seconds) + 0.5 - base) * 1000;
}
