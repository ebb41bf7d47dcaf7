// The thinking indicator: what the agent is doing now, or a warning when
// nothing new has been reported for a while.

import type { TaskEvent } from "../../core/api";
import { formatNumber } from "../../core/workbench/formats";
import { EventMarker } from "../../core/taskRules/protocol";
import { numberOf, stampOf, thinkingVerb, toolOf, turnText } from "./activityModel";

export const STALE_AFTER_SECONDS = 20;

export interface ThinkingState {
  stale: boolean;
  text: string;
  note: string | null;
  title?: string;
}

/** Seconds since the step's time stamp, never negative. */
export function silenceOf(last: TaskEvent | null, now: number): number {
  const since = (now - stampOf(last)) / 1000;
  return since > 0 ? since : 0;
}

export function thinkingState(
  last: TaskEvent | null,
  headline: string | null,
  now: number,
): ThinkingState {
  const silence = silenceOf(last, now);
  if (last && silence > STALE_AFTER_SECONDS) {
    return {
      stale: true,
      text: "Sem atualização…",
      note: `${Math.round(silence)}s sem novidade`,
      title: "Nenhuma atividade nova reportada recentemente",
    };
  }
  const text = headline !== null ? `Pensando: ${headline}` : `${thinkingVerb(last)}…`;
  return { stale: false, text, note: last ? progressNote(last) : null };
}

/** Turn and received characters, for streamed chunks and new turns. */
function progressNote(last: TaskEvent): string | null {
  const tool = toolOf(last);
  if (tool !== EventMarker.stream && tool !== EventMarker.turn) return null;
  const parts: string[] = [];
  const turn = turnText(last.detail);
  if (turn) parts.push(turn);
  const chars = numberOf(last.detail?.chars_received);
  if (chars) parts.push(`${formatNumber(chars)} caracteres`);
  return parts.length > 0 ? parts.join(" · ") : null;
}

/** When the indicator's text next changes by itself: turning stale, then each rounded second. */
export function nextThinkingChange(last: TaskEvent | null, now: number): number | null {
  const start = stampOf(last);
  if (Number.isNaN(start)) return null;
  const silence = silenceOf(last, now);
  if (silence <= STALE_AFTER_SECONDS) return start + STALE_AFTER_SECONDS * 1000 + 1;
  return start + (Math.round(silence) + 0.5) * 1000;
}
