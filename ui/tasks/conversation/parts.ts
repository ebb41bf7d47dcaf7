// Typed reads of the open chat records: parts carry fields by type, and a
// field of the wrong shape counts as absent.

import type { ChatPart, ChatTurn } from "../../core/api";

export type Fields = Record<string, unknown>;

export function field(part: ChatPart, name: string): unknown {
  return (part as unknown as Fields)[name];
}

export function textField(record: unknown, name: string): string | null {
  if (record === null || typeof record !== "object") return null;
  const value = (record as Fields)[name];
  return typeof value === "string" ? value : null;
}

export function objectField(record: unknown, name: string): Fields | null {
  if (record === null || typeof record !== "object") return null;
  const value = (record as Fields)[name];
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Fields)
    : null;
}

export const isAgentTurn = (turn: ChatTurn) => turn.role === "agent";
export const isUserTurn = (turn: ChatTurn) => turn.role === "user";

export function partsOf(turn: ChatTurn): ChatPart[] {
  return Array.isArray(turn.parts) ? turn.parts : [];
}

export function lastWhere<T>(items: readonly T[], test: (item: T) => boolean): T | undefined {
  for (let i = items.length - 1; i >= 0; i--) if (test(items[i])) return items[i];
  return undefined;
}
