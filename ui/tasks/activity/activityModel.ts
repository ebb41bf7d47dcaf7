// What the live activity region shows, derived from a task's events: the
// tool calls cut into groups, the streamed text, the current headlines and
// the event the thinking indicator reads.

import type { TaskEvent } from "../../core/api";
import { toolLabel } from "./toolLabels";

const STREAM = "__stream__";
const TURN = "__turn__";
const HEADLINE = "__manchete__";
const CONTEXT = "__context__";
const PROTECTION_NOTICE = "__protecao_aviso__";

export interface EventGroup {
  /** The first event's key: a growing group keeps its row and expanded state. */
  key: string;
  tool: string;
  events: TaskEvent[];
  /** Each event's row key, in the same order. */
  keys: string[];
}

export interface ActivityView {
  /** Tool calls cut into runs of one tool, in arrival order. */
  groups: EventGroup[];
  /** The newest event other than headlines and context figures. */
  lastActivity: TaskEvent | null;
  /** The newest streamed chunk, thinking or not. */
  newestStream: TaskEvent | null;
  /** Headlines at or after the cut-off, in arrival order. */
  headlines: TaskEvent[];
}

export const toolOf = (event: TaskEvent): string => event.tool_name ?? "";

export function stampOf(event: TaskEvent | null | undefined): number {
  return event?.timestamp ? Date.parse(event.timestamp) : Number.NaN;
}

const isThinking = (event: TaskEvent) => event.detail?.pensando === true;

/** The id of an event, or its position for a service that sends none. */
export const eventKey = (event: TaskEvent, index: number): string => event.id ?? `#${index}`;

/**
 * One pass over the events. An event whose id was already seen is a replay
 * of the same step (a reopened stream resends its run) and is skipped.
 */
export function activityView(events: readonly TaskEvent[]): ActivityView {
  const seen = new Set<string>();
  const groups: EventGroup[] = [];
  const headlines: TaskEvent[] = [];
  let lastActivity: TaskEvent | null = null;
  let newestStream: TaskEvent | null = null;
  let lastAnswer: TaskEvent | null = null;
  let current: EventGroup | null = null;

  events.forEach((event, index) => {
    if (event.id !== undefined) {
      if (seen.has(event.id)) return;
      seen.add(event.id);
    }
    const tool = toolOf(event);
    if (tool === HEADLINE) {
      headlines.push(event);
      return;
    }
    if (tool === CONTEXT) return;
    lastActivity = event;
    if (tool === STREAM) {
      newestStream = event;
      if (!isThinking(event)) lastAnswer = event;
      return;
    }
    if (tool === TURN || tool === PROTECTION_NOTICE) return;
    if (current === null || current.tool !== tool) {
      current = { key: eventKey(event, index), tool, events: [], keys: [] };
      groups.push(current);
    }
    current.events.push(event);
    current.keys.push(eventKey(event, index));
  });

  return {
    groups,
    lastActivity,
    newestStream,
    headlines: currentHeadlines(headlines, lastActivity, lastAnswer),
  };
}

/**
 * Headlines not older than the newer of the last activity (unless it is a
 * streamed chunk, which may be thinking) and the last answer chunk.
 */
function currentHeadlines(
  headlines: TaskEvent[],
  lastActivity: TaskEvent | null,
  lastAnswer: TaskEvent | null,
): TaskEvent[] {
  if (headlines.length === 0) return headlines;
  const stamps = [stampOf(lastAnswer)];
  if (lastActivity && toolOf(lastActivity) !== STREAM) stamps.push(stampOf(lastActivity));
  const readable = stamps.filter((s) => !Number.isNaN(s));
  if (readable.length === 0) return headlines;
  const cutOff = Math.max(...readable);
  return headlines.filter((h) => !(stampOf(h) < cutOff));
}

/** Running steps of real tools show a spinner and their time; markers never do. */
export function isLive(event: TaskEvent, active: boolean): boolean {
  return active && event.status === "running" && !toolOf(event).startsWith("__");
}

const ICONS: Record<string, string> = {
  running: "check",
  pending: "clock",
  done: "check",
  error: "error",
  awaiting_confirmation: "question",
};

/** The icon of an event that is not live. */
export function eventIcon(status: string): string {
  return Object.hasOwn(ICONS, status) ? ICONS[status] : "circle-outline";
}

/** What the agent is doing, in one or two words, from its newest step. */
export function thinkingVerb(event: TaskEvent | null | undefined): string {
  if (!event) return "Iniciando";
  const tool = toolOf(event);
  if (tool === STREAM) return isThinking(event) ? "Pensando" : "Gerando resposta";
  if (tool === TURN) return "Pensando";
  if (event.status === "running") return toolLabel(tool);
  return "Avaliando o próximo passo";
}

/** The streamed text to show, when the newest chunk has one. */
export function streamText(event: TaskEvent | null): string | null {
  const text = event?.detail?.text;
  return typeof text === "string" && text !== "" ? text : null;
}

const numberOf = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;

/** "turno 3/20" when both figures are known. */
export function turnText(detail: TaskEvent["detail"]): string | null {
  const turn = numberOf(detail?.turn);
  const max = numberOf(detail?.max_turns);
  return turn !== null && max !== null ? `turno ${turn}/${max}` : null;
}

export { numberOf, STREAM, TURN };
