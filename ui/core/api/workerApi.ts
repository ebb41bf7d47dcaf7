// Operations of the local worker: terminals, channel, data protection, optional components.

import { workerSocketBase } from "../config";
import { workerRequest } from "./http";
import { jsonBody } from "./query";
import type { ChannelState } from "./types";
import { terminalSocketProtocols } from "./workerToken";

const post = <T = unknown>(path: string, fields?: Record<string, unknown>) =>
  workerRequest<T>(path, { method: "POST", body: fields ? jsonBody(fields) : undefined });
const withPasta = (path: string, pasta: string) => `${path}?pasta=${encodeURIComponent(pasta)}`;

export type ProtectionLevel = "desligada" | "padrao" | "rigoroso";

export interface ProtectionState {
  chave_ativa: boolean;
  nivel: ProtectionLevel;
  niveis: ProtectionLevel[];
}

/** `chave` is the session's secret, given only to its creator; `shell` names the shell started. */
export interface CreatedSession {
  session_id: string;
  chave?: string;
  shell?: string;
}

/** The name model; the download fields are those of the download under way, if any. */
export interface NameModelState {
  disponivel: boolean;
  tamanho_aproximado_mb: number;
  baixando?: boolean;
  recebidos?: number;
  total?: number;
}

const withKey = (chave: string | undefined) => (chave ? `chave=${encodeURIComponent(chave)}` : "");

export const workerApi = {
  abrirTerminalNaPasta: (path: string) => post("/local/terminal/abrir", { path }),
  createSession: (cwd: string) => post<CreatedSession>("/terminal/sessions", { cwd }),
  killSession: (id: string, chave?: string) => {
    const key = withKey(chave);
    return workerRequest(`/terminal/sessions/${encodeURIComponent(id)}${key && `?${key}`}`, {
      method: "DELETE",
    });
  },
  /** The address of a session's stream. */
  terminalSocketUrl: (id: string, chave?: string) => {
    const key = withKey(chave);
    return `${workerSocketBase}/terminal?session_id=${encodeURIComponent(id)}${key && `&${key}`}`;
  },
  /** A session's stream, offering the worker's secret (known once a request has gone out). */
  openTerminalSocket: (id: string, chave?: string) =>
    new WebSocket(workerApi.terminalSocketUrl(id, chave), terminalSocketProtocols()),

  /** `servidor` is always the cloud base URL. */
  configurarCanal: (servidor: string, token: string) =>
    post("/canal/configurar", { servidor, token }),
  pastasCanal: (pastas: string[]) => post("/canal/pastas", { pastas }),
  estadoCanal: () => workerRequest<ChannelState>("/canal/estado"),
  sairCanal: () => post("/canal/sair"),

  protecaoEstado: (pasta: string) =>
    workerRequest<ProtectionState>(withPasta("/protecao/estado", pasta)),
  protecaoDefinirGeral: (ativa: boolean) => post("/protecao/geral", { ativa }),
  protecaoNivel: (pasta: string, nivel: ProtectionLevel) =>
    post("/protecao/nivel", { pasta, nivel }),
  protecaoGlossario: (pasta: string) =>
    workerRequest<{ nomes: string[] }>(withPasta("/protecao/glossario", pasta)),
  protecaoSalvarGlossario: (pasta: string, nomes: string[]) =>
    post<{ nomes: string[] }>("/protecao/glossario", { pasta, nomes }),
  protecaoModelo: () => workerRequest<NameModelState>("/protecao/modelo"),
  protecaoBaixarModelo: () =>
    post<{ disponivel: boolean; erro: string | null }>("/protecao/modelo/baixar"),
  protecaoProteger: (pasta: string, texto: string) =>
    post<{ texto: string }>("/protecao/proteger", { pasta, texto }),
  protecaoRestaurar: (pasta: string, texto: string) =>
    post<{ texto: string }>("/protecao/restaurar", { pasta, texto }),

  dependenciasStatus: () =>
    workerRequest<{ tesseract: boolean; python: boolean }>("/dependencies/status"),
  instalarTesseract: () => post<{ acao: string }>("/dependencies/tesseract/install"),
};
