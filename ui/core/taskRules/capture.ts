// Whether the agent's answer to a procedure request is a whole script or
// only a summary of one.

import type { ChatTurn } from "../api/types";

const MIN_CHARS = 1200;
const MIN_HEADINGS = 3;
const HEADING = /^ {0,3}#{1,4}\s+\S/;

/** The last non-blank text of an agent turn, looking from the newest turn back. */
export function captureAnswer(turns: ChatTurn[]): string | null {
  for (let i = turns.length - 1; i >= 0; i--) {
    const turn = turns[i];
    if (turn.role !== "agent") continue;
    const textParts = (turn.parts ?? []).filter((part) => part.type === "text");
    const text = textParts.at(-1)?.text;
    if (typeof text === "string" && text.trim() !== "") return text;
  }
  return null;
}

export function isProcedureScript(answer: string): boolean {
  if (answer.length < MIN_CHARS) return false;
  return answer.split(/\r?\n/).filter((line) => HEADING.test(line)).length >= MIN_HEADINGS;
}
