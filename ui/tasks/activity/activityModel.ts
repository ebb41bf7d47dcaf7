// What the live activity region shows, derived from a task's events: the
// tool calls cut into groups, the streamed text, the current headlines and
// the event the thinking indicator reads.

import type { TaskEvent } from "../../core/api";
import { EventMarker } from "../../core/taskRules/protocol";
import { toolLabel } from "../../core/taskRules/toolLabels";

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

/** The output so far of a command that still runs; its next event replaces it. */
const isPartial = (event: TaskEvent) =>
  event.status === "running" && event.detail?.parcial === true;

/** The id of an event, or its position for a service that sends none. */
export const eventKey = (event: TaskEvent, index: number): string => event.id ?? `#${index}`;

interface Fold {
  events: readonly TaskEvent[];
  seen: Set<string>;
  groups: EventGroup[];
  headlines: { event: TaskEvent; stamp: number }[];
  lastActivity: TaskEvent | null;
  newestStream: TaskEvent | null;
  lastAnswer: TaskEvent | null;
  view: ActivityView | null;
}

/** Whether `next` is `prev` with events appended (the stream only appends). */
function extendsList(prev: readonly TaskEvent[], next: readonly TaskEvent[]): boolean {
  if (next.length < prev.length) return false;
  for (let i = prev.length - 1; i >= 0; i--) if (prev[i] !== next[i]) return false;
  return true;
}

/**
 * Folds the events after those of `base` into a new state. `base` is given
 * up: its id set is taken over. An event whose id was already seen is a
 * replay of the same step (a reopened stream resends its run) and is skipped.
 */
function fold(base: Fold | null, events: readonly TaskEvent[]): Fold {
  const state: Fold = base
    ? { ...base, events, view: null }
    : {
        events,
        seen: new Set(),
        groups: [],
        headlines: [],
        lastActivity: null,
        newestStream: null,
        lastAnswer: null,
        view: null,
      };
  let groupsCopied = false;
  let headlinesCopied = false;
  for (let index = base ? base.events.length : 0; index < events.length; index++) {
    const event = events[index];
    if (event.id !== undefined) {
      if (state.seen.has(event.id)) continue;
      state.seen.add(event.id);
    }
    const tool = toolOf(event);
    if (tool === EventMarker.headline) {
      if (!headlinesCopied) state.headlines = state.headlines.slice();
      headlinesCopied = true;
      state.headlines.push({ event, stamp: stampOf(event) });
      continue;
    }
    if (tool === EventMarker.context) continue;
    state.lastActivity = event;
    if (tool === EventMarker.stream) {
      state.newestStream = event;
      if (!isThinking(event)) state.lastAnswer = event;
      continue;
    }
    // the task's own status events have no tool to show: they count as
    // activity for the thinking indicator but get no row
    if (tool === EventMarker.turn || tool === EventMarker.protectionNotice || tool === "") continue;
    // groups already shown are never changed in place: a new array, and a
    // new object for the group that grows
    if (!groupsCopied) state.groups = state.groups.slice();
    groupsCopied = true;
    const last = state.groups[state.groups.length - 1];
    const key = eventKey(event, index);
    const newest = last?.events[last.events.length - 1];
    if (last && last.tool === tool && newest && isPartial(newest)) {
      // a running command's output so far, then its end: one step whose row
      // keeps its place and its start time while the output grows
      const events = last.events.slice();
      events[events.length - 1] = isPartial(event)
        ? { ...event, timestamp: newest.timestamp }
        : event;
      state.groups[state.groups.length - 1] = { ...last, events };
    } else if (last && last.tool === tool) {
      state.groups[state.groups.length - 1] = {
        ...last,
        events: [...last.events, event],
        keys: [...last.keys, key],
      };
    } else {
      state.groups.push({ key, tool, events: [event], keys: [key] });
    }
  }
  return state;
}

// The newest list folded; a list that extends it folds only what was added.
let latest: Fold | null = null;

/** Lets go of the newest fold (and the events it holds) once no region shows it. */
export function releaseActivityView(): void {
  latest = null;
}

/** What the region shows for these events. */
export function activityView(events: readonly TaskEvent[]): ActivityView {
  if (latest?.events === events && latest.view) return latest.view;
  const base = latest && extendsList(latest.events, events) ? latest : null;
  const state = fold(base, events);
  state.view = {
    groups: state.groups,
    lastActivity: state.lastActivity,
    newestStream: state.newestStream,
    headlines: currentHeadlines(state.headlines, state.lastActivity, state.lastAnswer),
  };
  latest = state;
  return state.view;
}

/**
 * Headlines not older than the newer of the last activity (unless it is a
 * streamed chunk, which may be thinking) and the last answer chunk.
 */
function currentHeadlines(
  headlines: Fold["headlines"],
  lastActivity: TaskEvent | null,
  lastAnswer: TaskEvent | null,
): TaskEvent[] {
  const stamps = [stampOf(lastAnswer)];
  if (lastActivity && toolOf(lastActivity) !== EventMarker.stream)
    stamps.push(stampOf(lastActivity));
  const readable = stamps.filter((s) => !Number.isNaN(s));
  const cutOff = readable.length > 0 ? Math.max(...readable) : Number.NEGATIVE_INFINITY;
  return headlines.filter((h) => !(h.stamp < cutOff)).map((h) => h.event);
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
  if (tool === EventMarker.stream) return isThinking(event) ? "Pensando" : "Gerando resposta";
  if (tool === EventMarker.turn) return "Pensando";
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

export { numberOf };
