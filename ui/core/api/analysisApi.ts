// The free conversation of the analysis mode. Its answer is a stream of JSON
// lines; no data protection applies here.

import { cloudBaseUrl } from "../config";
import { bearerHeaders, cloudRequest, errorText, ServiceError, statusLine } from "./http";
import { readJsonLines } from "./lines";
import { query } from "./query";
import type { ConversationChunk, ConversationMessage } from "./types";

const SEND_FAILED_TEXT = "A mensagem não chegou ao Zavo — verifique a conexão e tente de novo.";
const ANSWER_CUT_TEXT = "A conexão com o Zavo caiu no meio da resposta — tente de novo.";

/** A transport failure (the browser's own English text) as ours; an abort stays an abort. */
function inPortuguese(err: unknown, signal: AbortSignal | undefined, text: string): unknown {
  return err instanceof TypeError && !signal?.aborted ? new ServiceError(text) : err;
}

async function enviar(
  message: ConversationMessage,
  onChunk: (chunk: ConversationChunk) => void,
  signal?: AbortSignal,
): Promise<void> {
  let response: Response;
  try {
    response = await fetch(`${cloudBaseUrl}/api/conversa/mensagem`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...bearerHeaders() },
      body: JSON.stringify({
        texto: message.texto,
        modo: message.modo ?? null,
        raciocinio: message.raciocinio ?? "normal",
        imagens: message.imagens ?? [],
        pesquisa: message.pesquisa ?? false,
      }),
      signal,
    });
  } catch (err) {
    throw inPortuguese(err, signal, SEND_FAILED_TEXT);
  }
  if (!response.ok) throw new ServiceError(await errorText(response));
  if (!response.body) throw new ServiceError(statusLine(response));
  try {
    await readJsonLines(response.body, (value) => onChunk(value as ConversationChunk));
  } catch (err) {
    throw inPortuguese(err, signal, ANSWER_CUT_TEXT);
  }
}

export const analysisApi = {
  ver: () =>
    cloudRequest<{
      aviso?: string | null;
      mensagens: unknown[];
      modos: unknown[];
      modo_padrao: string | null;
      raciocinio_disponivel: boolean;
      pesquisa_disponivel: boolean;
    }>("/api/conversa"),
  nova: () => cloudRequest("/api/conversa", { method: "DELETE" }),
  historico: (q?: string | null) =>
    cloudRequest<{ conversas: { id: string; titulo: string; inicio: string }[] }>(
      `/api/conversa/historico${query({ q })}`,
    ),
  lerHistorico: (id: string) =>
    cloudRequest<{ tela: unknown }>(`/api/conversa/historico/${encodeURIComponent(id)}`),
  apagarHistorico: (id: string) =>
    cloudRequest(`/api/conversa/historico/${encodeURIComponent(id)}`, { method: "DELETE" }),
  enviar,
};
