// Spreadsheets (Office Open XML) into sheets of cell texts. Every sheet keeps
// at most one row past the table limit and drops columns from the limit on.
// The workbook and its relationships go through the XML parser; the sheets
// and shared strings, which can be large, through a single scan.

import { COLUMN_LIMIT, TABLE_ROWS } from "./limits";
import type { Sheet } from "./types";
import { decodeUtf8, unpack, type Parts } from "./zip";
import { parseXml } from "./xml";
import { scanRows, scanSharedStrings, type ScannedCell } from "./sheetScan";

const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
export const TRUE_TEXT = "VERDADEIRO";
export const FALSE_TEXT = "FALSO";

/** A = 0, Z = 25, AA = 26: the letters of a cell reference read in base 26. */
export function columnIndex(reference: string | null): number {
  const letters = /^[A-Za-z]*/.exec(reference ?? "")![0].toUpperCase();
  let value = 0;
  for (let i = 0; i < letters.length; i++) value = value * 26 + (letters.charCodeAt(i) - 64);
  return Math.max(value - 1, 0);
}

function sharedStrings(parts: Parts): string[] {
  const text = decodeUtf8(parts["xl/sharedStrings.xml"]);
  return text ? scanSharedStrings(text) : [];
}

function relationshipTargets(parts: Parts): Map<string, string> {
  const targets = new Map<string, string>();
  const text = decodeUtf8(parts["xl/_rels/workbook.xml.rels"]);
  if (!text) return targets;
  const rels = parseXml(text).getElementsByTagNameNS("*", "Relationship");
  for (let i = 0; i < rels.length; i++) {
    const id = rels[i].getAttribute("Id");
    const target = rels[i].getAttribute("Target");
    if (id === null || target === null) continue;
    targets.set(id, target.startsWith("/") ? target.slice(1) : `xl/${target}`);
  }
  return targets;
}

const LT = 60;
const isNameByte = (b: number) =>
  (b >= 48 && b <= 57) ||
  (b >= 65 && b <= 90) ||
  (b >= 97 && b <= 122) ||
  b === 95 ||
  b === 45 ||
  b === 46;

/**
 * Where the nth `row` start tag begins (any prefix); null when the part holds
 * fewer. Lets a huge sheet be decoded only as far as it is read.
 */
function nthRowTag(bytes: Uint8Array, n: number): number | null {
  let count = 0;
  for (let lt = bytes.indexOf(LT); lt >= 0; lt = bytes.indexOf(LT, lt + 1)) {
    let j = lt + 1;
    while (j < bytes.length && isNameByte(bytes[j])) j++;
    let nameStart = lt + 1;
    if (bytes[j] === 58 /* : */) {
      nameStart = j + 1;
      j = nameStart;
      while (j < bytes.length && isNameByte(bytes[j])) j++;
    }
    if (
      j - nameStart === 3 &&
      bytes[nameStart] === 114 &&
      bytes[nameStart + 1] === 111 &&
      bytes[nameStart + 2] === 119 &&
      (bytes[j] === 62 ||
        bytes[j] === 47 ||
        bytes[j] === 32 ||
        bytes[j] === 9 ||
        bytes[j] === 10 ||
        bytes[j] === 13) &&
      ++count === n
    ) {
      return lt;
    }
  }
  return null;
}

/** The text of a sheet part up to the rows the reader can still take (one more than the limit). */
function sheetText(bytes: Uint8Array, rowLimit: number): string {
  const cut = Number.isFinite(rowLimit) ? nthRowTag(bytes, rowLimit + 2) : null;
  return decodeUtf8(cut !== null ? bytes.subarray(0, cut) : bytes);
}

function cellValue(cell: ScannedCell, strings: string[]): string {
  const v = cell.value;
  if (cell.type === "s") return (v !== null && strings[Number.parseInt(v, 10)]) || "";
  if (cell.type === "inlineStr") return cell.inline;
  if (cell.type === "b") return v === "1" ? TRUE_TEXT : FALSE_TEXT;
  return v ?? "";
}

function readRow(scanned: ScannedCell[], strings: string[]): string[] {
  const cells: string[] = [];
  for (const cell of scanned) {
    const column = columnIndex(cell.ref);
    if (column >= COLUMN_LIMIT) continue;
    while (cells.length < column) cells.push("");
    cells[column] = cellValue(cell, strings);
  }
  return cells;
}

function readRows(
  xml: string,
  strings: string[],
  rowLimit: number,
): { rows: string[][]; cut: boolean } {
  const rows: string[][] = [];
  let cut = false;
  scanRows(xml, (number, cells) => {
    if (rows.length >= rowLimit) {
      cut = true;
      return false;
    }
    if (Number.isFinite(number)) {
      while (rows.length < Math.min(number - 1, rowLimit)) rows.push([]);
    }
    rows.push(readRow(cells, strings));
    return true;
  });
  return { rows, cut };
}

/** Every sheet, each up to `rowLimit` rows (the table's by default; Infinity reads them all). */
export function readXlsxParts(parts: Parts, rowLimit: number = TABLE_ROWS): Sheet[] {
  const strings = sharedStrings(parts);
  const targets = relationshipTargets(parts);
  const workbook = decodeUtf8(parts["xl/workbook.xml"]);
  const sheetElements = workbook ? parseXml(workbook).getElementsByTagNameNS("*", "sheet") : [];
  const sheets: Sheet[] = [];
  for (let i = 0; i < sheetElements.length; i++) {
    const element = sheetElements[i];
    const id = element.getAttribute("r:id") ?? element.getAttributeNS(REL_NS, "id");
    const part = id !== null ? targets.get(id) : undefined;
    const bytes = part !== undefined ? parts[part] : undefined;
    if (!bytes) continue;
    const { rows, cut } = readRows(sheetText(bytes, rowLimit), strings, rowLimit);
    sheets.push({ name: element.getAttribute("name") ?? `Planilha ${i + 1}`, rows, cut });
  }
  return sheets;
}

export async function readXlsx(bytes: Uint8Array, rowLimit: number = TABLE_ROWS): Promise<Sheet[]> {
  return readXlsxParts(await unpack(bytes), rowLimit);
}
