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
