// Texts of the history rows: the date, the information line, the empty list
// and the matches left out of the excerpts.

import type { HistoryRow } from "./records";

export const untitled = "(sem título)";

const dateFormat = new Intl.DateTimeFormat("pt-BR", {
  day: "2-digit",
  month: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
});

/** Day, month, hours and minutes; empty for a missing or unreadable stamp. */
export function analysisDate(stamp: string | null | undefined): string {
  if (!stamp) return "";
  const date = new Date(stamp);
  return Number.isNaN(date.getTime()) ? "" : dateFormat.format(date);
}

const number = (n: number) => n.toLocaleString("pt-BR");

export function rowInfo(row: HistoryRow): string {
  let info = `${analysisDate(row.inicio)} · ${number(row.falas)} falas · ${number(row.creditos)} créditos`;
  if (row.ocorrencias !== undefined) {
    info += ` · ${number(row.ocorrencias)} ocorrência${row.ocorrencias > 1 ? "s" : ""}`;
  }
  return info;
}

/** "+N ocorrências…" when more matched than the excerpts show, else null. */
export function moreMatches(row: HistoryRow): string | null {
  const hidden = (row.ocorrencias ?? 0) - (row.trechos?.length ?? 0);
  return hidden > 0 ? `+${number(hidden)} ocorrências (abra a conversa para ver)` : null;
}

export function emptyListText(query: string): string {
  return query ? `Nenhuma análise com "${query}".` : "Nenhuma análise anterior ainda.";
}
