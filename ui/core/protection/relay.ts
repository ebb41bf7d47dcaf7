// Routes text through the local worker's data protection. Only in channel
// mode and only for the channel's root folder; otherwise text passes as is.

import { channelRootFolder, isChannelActive, workerApi } from "../api";
import type { ProtectionLevel } from "../api";
import { looksSensitive } from "./sensitivity";

const PLACEHOLDER = /<[A-Z][A-Z_]*_\d+>/;

function relayFolder(): string | null {
  return isChannelActive() ? channelRootFolder() : null;
}

export function protectionFailureText(message: string): string {
  return `Proteção de dados: ${message}. Nada foi enviado.`;
}

/** The text that may leave the machine; fails (and nothing may be sent) when the worker fails. */
export async function protectOutbound(text: string): Promise<string> {
  const folder = relayFolder();
  if (!folder) return text;
  try {
    return (await workerApi.protecaoProteger(folder, text)).texto;
  } catch (err) {
    if ((err as { status?: number }).status === 404) return text;
    throw new Error(protectionFailureText((err as Error).message), { cause: err });
  }
}

/** Puts names back into an answer; never fails, the placeholders stay instead. */
export async function restoreInbound(text: string): Promise<string> {
  const folder = relayFolder();
  if (!folder || !PLACEHOLDER.test(text)) return text;
  try {
    return (await workerApi.protecaoRestaurar(folder, text)).texto;
  } catch {
    return text;
  }
}

type Restore = (text: string) => Promise<string>;

function gatherProtected(value: unknown, into: Set<string>): void {
  if (typeof value === "string") {
    if (PLACEHOLDER.test(value)) into.add(value);
  } else if (Array.isArray(value)) {
    for (const item of value) gatherProtected(item, into);
  } else if (typeof value === "object" && value !== null) {
    for (const item of Object.values(value)) gatherProtected(item, into);
  }
}

/** The value again with each text replaced; a part with nothing replaced stays the same object. */
function rebuild(value: unknown, restored: ReadonlyMap<string, string>): unknown {
  if (typeof value === "string") return restored.get(value) ?? value;
  if (Array.isArray(value)) {
    const items = value.map((item) => rebuild(item, restored));
    return items.some((item, i) => item !== value[i]) ? items : value;
  }
  if (typeof value === "object" && value !== null) {
    const entries = Object.entries(value);
    const rebuilt = entries.map(([key, item]) => [key, rebuild(item, restored)] as const);
    return rebuilt.some(([, item], i) => item !== entries[i][1])
      ? Object.fromEntries(rebuilt)
      : value;
  }
  return value;
}

/**
 * Puts names back into every text of a record the service sent: the model's
 * words reach the interface inside tool parameters, staged previews, task
 * descriptions and questions as well as in plain text parts. Each distinct
 * text goes to the worker once; a value holding no placeholder comes back
 * as the very same object.
 */
export async function restoreTexts<T>(value: T, restore: Restore = restoreInbound): Promise<T> {
  const texts = new Set<string>();
  gatherProtected(value, texts);
  if (texts.size === 0) return value;
  const pairs = await Promise.all(
    [...texts].map(async (text) => [text, await restore(text)] as const),
  );
  return rebuild(value, new Map(pairs)) as T;
}

export async function protectionLevelForSend(): Promise<ProtectionLevel | null> {
  const folder = relayFolder();
  if (!folder) return null;
  try {
    const state = await workerApi.protecaoEstado(folder);
    return state.chave_ativa ? state.nivel : null;
  } catch {
    return null;
  }
}

export interface ProtectionReview {
  folder: string;
  original: string;
  protectedText: string;
}

export const REVIEW_CANCELLED_TEXT = "Envio cancelado na revisão da proteção de dados.";

/**
 * Protects an outbound text and, at the strict level, holds it for the
 * user's review when it changed or still looks sensitive.
 */
export async function protectForSend(
  text: string,
  review: (pending: ProtectionReview) => Promise<string | null>,
): Promise<string> {
  const protectedText = await protectOutbound(text);
  const folder = channelRootFolder();
  if (!folder) return protectedText;
  if ((await protectionLevelForSend()) !== "rigoroso") return protectedText;
  if (protectedText === text && !looksSensitive(text)) return protectedText;
  const decided = await review({ folder, original: text, protectedText });
  if (decided === null) throw new Error(REVIEW_CANCELLED_TEXT);
  return decided;
}
