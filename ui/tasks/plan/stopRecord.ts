// The stop record of a "parada" part, read defensively: it comes from the
// service as the agent left it.

import type { ChatPart } from "../../core/api";

export const STOP_SECTIONS = [
  { key: "entregue", title: "Entregue", icon: "pass" },
  { key: "nao_entregue", title: "Não entregue", icon: "circle-slash" },
  { key: "por_que", title: "Por que parou", icon: "info" },
  { key: "continuar", title: "Para continuar", icon: "arrow-right" },
] as const;

export interface StopSection {
  title: string;
  icon: string;
  text: string;
}

export interface StopView {
  situation: string;
  motive: string | null;
  sections: StopSection[];
  /** Shown when the record has no section. */
  fallbackText: string;
  numbers: string | null;
}

type Fields = Record<string, unknown>;

const asFields = (value: unknown): Fields | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : null;

const nonBlank = (value: unknown): string | null =>
  typeof value === "string" && value.trim() !== "" ? value : null;

const count = (value: unknown): string =>
  typeof value === "number" && Number.isFinite(value) ? String(value) : "0";

export function stopView(part: ChatPart): StopView {
  const record = asFields((part as unknown as Fields).parada);
  const secoes = asFields(record?.secoes) ?? {};
  const sections: StopSection[] = [];
  for (const { key, title, icon } of STOP_SECTIONS) {
    const text = nonBlank(secoes[key]);
    if (text !== null) sections.push({ title, icon, text });
  }
  let numbers: string | null = null;
  if (record) {
    numbers = `${count(record.turnos)} etapas · ${count(record.minutos)} min`;
    const novos = Array.isArray(record.arquivos_novos) ? record.arquivos_novos.length : 0;
    if (novos > 0) numbers += ` · ${novos} arquivo(s) novo(s) na pasta`;
  }
  return {
    situation: nonBlank(record?.situacao) ?? "A tarefa parou antes de terminar.",
    motive: nonBlank(record?.motivo),
    sections,
    fallbackText: typeof part.text === "string" ? part.text : "",
    numbers,
  };
}
