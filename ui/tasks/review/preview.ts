// The texts the review card shows for a change's values: JSON of before and
// after, and what a generated document or sheet will contain. Every text is
// cut so that a huge value cannot freeze the page.

import type { StagedChange } from "../../core/api";
import { formatNumber } from "../../core/workbench/formats";

export const PREVIEW_LIMIT = 20000;

export function cutPreview(text: string): string {
  if (text.length <= PREVIEW_LIMIT) return text;
  const left = text.length - PREVIEW_LIMIT;
  return `${text.slice(0, PREVIEW_LIMIT)}\n\n… (${formatNumber(left)} caracteres a mais, cortado pra não travar a tela)`;
}

type Record_ = Record<string, unknown>;

function isRecord(value: unknown): value is Record_ {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

/** A value as it stands in one cell of a row. */
function cellText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

/** A row that is a list reads as its cells; anything else as JSON. */
function plainRow(row: unknown): string {
  return Array.isArray(row) ? row.map(cellText).join(" | ") : JSON.stringify(row);
}

export type ValueSide = "before" | "after";

/** JSON of a before or after value, or the word that stands for nothing there. */
export function valuePreview(value: unknown, side: ValueSide): string {
  const json = JSON.stringify(value ?? {}, null, 2) ?? "";
  if (json === "" || json === "{}")
    return side === "before" ? "(vazio)" : "(pendente de aprovação)";
  return cutPreview(json);
}

function tableLines(rows: unknown): string[] {
  if (!Array.isArray(rows) || rows.length === 0) return ["(tabela sem linhas)"];
  const first = rows[0];
  if (!isRecord(first)) return rows.map(plainRow);
  const keys = Object.keys(first);
  const lines = [keys.join(" | ")];
  for (const row of rows) {
    lines.push(isRecord(row) ? keys.map((key) => cellText(row[key])).join(" | ") : plainRow(row));
  }
  return lines;
}

/** The text a `docx_generate` change will write, from its `content` parameter. */
export function docxPreviewText(content: unknown): string {
  if (!isRecord(content)) return "(sem conteúdo estruturado neste registro)";
  const lines: string[] = [];
  if (present(content.title)) lines.push(`# ${cellText(content.title)}`, "");
  for (const section of Array.isArray(content.sections) ? content.sections : []) {
    const entry = isRecord(section) ? section : {};
    if (present(entry.heading)) lines.push(`## ${cellText(entry.heading)}`);
    if (present(entry.body)) lines.push(cellText(entry.body));
    lines.push("");
  }
  for (const table of Array.isArray(content.tables) ? content.tables : []) {
    const entry = isRecord(table) ? table : {};
    if (present(entry.heading)) lines.push(`## ${cellText(entry.heading)}`);
    lines.push(...tableLines(entry.rows), "");
  }
  const images = Array.isArray(content.images) ? content.images : [];
  if (images.length > 0) {
    lines.push("Imagens incluídas:");
    for (const image of images) {
      const entry = isRecord(image) ? image : {};
      const path = present(entry.path) ? cellText(entry.path) : "?";
      const caption = present(entry.caption) ? ` — ${cellText(entry.caption)}` : "";
      lines.push(`- ${path}${caption}`);
    }
  }
  const text = lines.join("\n").trim();
  return cutPreview(text === "" ? "(estrutura de conteúdo vazia)" : text);
}

/** The text an `xlsx_generate` change will write, from its `data` and `sheet_name`. */
export function xlsxPreviewText(data: unknown, sheetName: unknown): string {
  if (!Array.isArray(data) || data.length === 0) return "(sem linhas neste registro)";
  const name = typeof sheetName === "string" ? sheetName : "Sheet1";
  const count = `${data.length} ${data.length === 1 ? "linha" : "linhas"}`;
  return cutPreview([`Aba: ${name} (${count})`, "", ...data.map(plainRow)].join("\n"));
}

/** A normalised sheet: what changed, then the new sheet's first rows. */
export function normalizedPreviewText(summary: unknown, data: unknown, sheetName: unknown): string {
  const lines = Array.isArray(summary) ? summary.map((line) => `- ${cellText(line)}`) : [];
  const changed = lines.length > 0 ? ["O que muda:", ...lines, ""] : [];
  return cutPreview([...changed, xlsxPreviewText(data, sheetName)].join("\n"));
}

/** A dashboard: its elements, in order. */
export function dashboardPreviewText(elements: unknown): string {
  if (!Array.isArray(elements) || elements.length === 0) return "(dashboard sem elementos)";
  return cutPreview(
    [
      `Dashboard com ${elements.length} elemento(s):`,
      ...elements.map((e) => `- ${cellText(e)}`),
    ].join("\n"),
  );
}

export function isPlan(change: StagedChange): boolean {
  return change.type === "plan";
}

export function isShellConfirm(change: StagedChange): boolean {
  return isRecord(change.detail) && change.detail.kind === "shell_confirm";
}

/** An applied file change can be undone; terminal commands and plans leave nothing to undo. */
export function isUndoable(change: StagedChange): boolean {
  return (
    change.status === "applied" &&
    change.type === "action" &&
    change.tool_name !== "shell_execute" &&
    !isShellConfirm(change)
  );
}

/** A change that touched the folder: applied, or applied and undone since. */
export function wasApplied(change: StagedChange): boolean {
  return change.type === "action" && (change.status === "applied" || change.status === "reverted");
}

export function paramsOf(change: StagedChange): Record_ | null {
  const params = isRecord(change.detail) ? change.detail.params : undefined;
  return isRecord(params) ? params : null;
}

/** The preview of a generated document or sheet, or null when the card shows none. */
export function documentPreview(change: StagedChange): string | null {
  if (isPlan(change) || isShellConfirm(change)) return null;
  const params = paramsOf(change);
  if (!params) return newTextFile(change);
  if (change.tool_name === "docx_generate") return docxPreviewText(params.content);
  if (change.tool_name === "xlsx_generate") return xlsxPreviewText(params.data, params.sheet_name);
  if (change.tool_name === "sheets_normalize")
    return normalizedPreviewText(params.resumo, params.data, params.sheet_name);
  if (change.tool_name === "dashboard_generate") return dashboardPreviewText(params.elementos);
  if (change.tool_name === "photo_edit") return photoEditText(params);
  return newTextFile(change);
}

/**
 * A new text file (a CSV of a series, a page's text, a script) as it will
 * read on disk: the "Depois" value below is its JSON, where every line break
 * is an escape.
 */
function newTextFile(change: StagedChange): string | null {
  const created = change.before === undefined || change.before === null || change.before === "";
  if (!created || typeof change.after !== "string" || change.after === "") return null;
  if (change.after.includes("\0")) return null;
  return cutPreview(change.after);
}

function photosOf(params: Record_ | null): Record_[] {
  const photos = params?.fotos;
  return Array.isArray(photos) ? photos.filter(isRecord) : [];
}

/** What `photo_edit` copies are: from which photo, at what size, through which steps. */
function photoEditText(params: Record_): string {
  const lines: string[] = [];
  for (const photo of photosOf(params)) {
    const from = present(photo.origem) ? cellText(photo.origem) : "?";
    const to = present(photo.copia) ? ` → ${cellText(photo.copia)}` : "";
    const sizes =
      present(photo.tamanho_original) && present(photo.tamanho)
        ? ` (${cellText(photo.tamanho_original)} → ${cellText(photo.tamanho)})`
        : "";
    lines.push(`Cópia editada de ${from}${to}${sizes}`);
    if (Array.isArray(photo.etapas)) lines.push(...photo.etapas.map((s) => `- ${cellText(s)}`));
  }
  if (lines.length === 0) return "(sem fotos neste registro)";
  const originals =
    photosOf(params).length > 1
      ? "As fotos originais não são alteradas."
      : "A foto original não é alterada.";
  return cutPreview([...lines, originals].join("\n"));
}

export interface PhotoPreview {
  source: string;
  name: string;
}

/** The pictures of an edit's copies, as the card shows them. */
export function photoPreviews(change: StagedChange): PhotoPreview[] {
  if (change.tool_name !== "photo_edit") return [];
  const out: PhotoPreview[] = [];
  for (const photo of photosOf(paramsOf(change))) {
    const preview = photo.previa_jpeg;
    if (typeof preview !== "string" || !/^[A-Za-z0-9+/]+=*$/.test(preview)) continue;
    out.push({
      source: `data:image/jpeg;base64,${preview}`,
      name: present(photo.copia) ? cellText(photo.copia) : "",
    });
  }
  return out;
}

/**
 * What an edit of an existing document changes in its text (a filled
 * template, a workbook's cells), one paragraph or cell a line, or null when
 * the change lists none.
 */
export function documentChangesText(change: StagedChange): string | null {
  if (isPlan(change) || isShellConfirm(change) || !isRecord(change.detail)) return null;
  const entries = change.detail.alteracoes;
  if (!Array.isArray(entries) || entries.length === 0) return null;
  const lines = entries.map((entry) => {
    const item = isRecord(entry) ? entry : {};
    return `${cellText(item.where)}: “${cellText(item.before)}” → “${cellText(item.after)}”`;
  });
  return cutPreview(lines.join("\n"));
}

/**
 * How a series read off a chart's picture was calibrated (each tick's pixel,
 * value and residual), for the user to check before the CSV is written; null
 * for every other change.
 */
export function calibrationText(change: StagedChange): string | null {
  if (isPlan(change) || isShellConfirm(change) || !isRecord(change.detail)) return null;
  const text = change.detail.calibracao;
  return typeof text === "string" && text.trim() !== "" ? cutPreview(text.trimEnd()) : null;
}
