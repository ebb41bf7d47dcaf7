// Spreadsheets (Office Open XML) into sheets of cell texts. Every sheet keeps
// at most one row past the table limit and drops columns from the limit on.

import { COLUMN_LIMIT, TABLE_ROWS } from "./limits";
import type { Sheet } from "./types";
import { decodeUtf8, unpack, type Parts } from "./zip";
import { childElements, firstChild, isBroken, joinedText, parseXml } from "./xml";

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
  if (!text) return [];
  const items = parseXml(text).getElementsByTagNameNS("*", "si");
  const strings = new Array<string>(items.length);
  for (let i = 0; i < items.length; i++) strings[i] = joinedText(items[i], "t");
  return strings;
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
 * Where the nth `row` start tag begins (any prefix), and that prefix; null when
 * the part holds fewer. Lets a huge sheet be parsed only as far as it is read.
 */
function nthRowTag(bytes: Uint8Array, n: number): { at: number; prefix: string } | null {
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
      const prefix = nameStart > lt + 1 ? decodeUtf8(bytes.subarray(lt + 1, nameStart)) : "";
      return { at: lt, prefix };
    }
  }
  return null;
}

/** The sheet part parsed up to the rows the reader can still take (one more than the limit). */
function parseSheet(bytes: Uint8Array): Document {
  const cut = nthRowTag(bytes, TABLE_ROWS + 2);
  if (cut) {
    const head = decodeUtf8(bytes.subarray(0, cut.at));
    const doc = parseXml(`${head}</${cut.prefix}sheetData></${cut.prefix}worksheet>`);
    if (!isBroken(doc)) return doc;
  }
  return parseXml(decodeUtf8(bytes));
}

function cellValue(cell: Element, strings: string[]): string {
  const type = cell.getAttribute("t");
  const v = firstChild(cell, "v")?.textContent ?? null;
  if (type === "s") return (v !== null && strings[Number.parseInt(v, 10)]) || "";
  if (type === "inlineStr") return joinedText(cell, "t");
  if (type === "b") return v === "1" ? TRUE_TEXT : FALSE_TEXT;
  return v ?? "";
}

function readRow(row: Element, strings: string[]): string[] {
  const cells: string[] = [];
  for (const cell of childElements(row, "c")) {
    const column = columnIndex(cell.getAttribute("r"));
    if (column >= COLUMN_LIMIT) continue;
    while (cells.length < column) cells.push("");
    cells[column] = cellValue(cell, strings);
  }
  return cells;
}

function readRows(doc: Document, strings: string[]): { rows: string[][]; cut: boolean } {
  const rows: string[][] = [];
  const elements = doc.getElementsByTagNameNS("*", "row");
  for (let i = 0; i < elements.length; i++) {
    if (rows.length >= TABLE_ROWS) return { rows, cut: true };
    const number = Number.parseInt(elements[i].getAttribute("r") ?? "", 10);
    if (Number.isFinite(number)) {
      while (rows.length < Math.min(number - 1, TABLE_ROWS)) rows.push([]);
    }
    rows.push(readRow(elements[i], strings));
  }
  return { rows, cut: false };
}

export function readXlsxParts(parts: Parts): Sheet[] {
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
    const { rows, cut } = readRows(parseSheet(bytes), strings);
    sheets.push({ name: element.getAttribute("name") ?? `Planilha ${i + 1}`, rows, cut });
  }
  return sheets;
}

export async function readXlsx(bytes: Uint8Array): Promise<Sheet[]> {
  return readXlsxParts(await unpack(bytes));
}
