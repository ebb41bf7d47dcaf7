// The analysis records as the service sends them, checked field by field:
// anything malformed is dropped or given its empty value.

export interface AnalysisMessage {
  role: string;
  content: string;
  /** Number of images attached to a user message. */
  imagens?: number;
  /** An answer the user stopped: it holds only what had arrived. */
  interrompida?: boolean;
}

export interface HistoryRow {
  id: string;
  titulo: string;
  inicio: string;
  falas: number;
  creditos: number;
  ocorrencias?: number;
  trechos?: string[];
}

export interface SearchProposal {
  assunto: string;
  consulta: string;
}

export interface Opening {
  notice: string | null;
  messages: AnalysisMessage[];
  modes: string[];
  modeDefault: string | null;
  reasoningAvailable: boolean;
  searchAvailable: boolean;
}

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === "string" ? value : "");
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const list = (value: unknown) => (Array.isArray(value) ? value : []);

export function toMessages(raw: unknown): AnalysisMessage[] {
  return list(raw)
    .filter(isObject)
    .map((m) => {
      const message: AnalysisMessage = { role: text(m.role), content: text(m.content) };
      if (count(m.imagens) > 0) message.imagens = count(m.imagens);
      if (m.interrompida === true) message.interrompida = true;
      return message;
    });
}

export function toRows(raw: unknown): HistoryRow[] {
  return list(raw)
    .filter(isObject)
    .map((r) => {
      const row: HistoryRow = {
        id: String(r.id ?? ""),
        titulo: text(r.titulo),
        inicio: text(r.inicio),
        falas: count(r.falas),
        creditos: count(r.creditos),
      };
      if (typeof r.ocorrencias === "number") row.ocorrencias = r.ocorrencias;
      if (Array.isArray(r.trechos)) row.trechos = r.trechos.map(text);
      return row;
    });
}

export function toOpening(raw: unknown): Opening {
  const v = isObject(raw) ? raw : {};
  return {
    notice: text(v.aviso) || null,
    messages: toMessages(v.mensagens),
    modes: list(v.modos).filter((m): m is string => typeof m === "string"),
    modeDefault: text(v.modo_padrao) || null,
    reasoningAvailable: v.raciocinio_disponivel === true,
    searchAvailable: v.pesquisa_disponivel === true,
  };
}

export function toProposal(chunk: Fields): SearchProposal {
  return { assunto: text(chunk.assunto), consulta: text(chunk.consulta) };
}
