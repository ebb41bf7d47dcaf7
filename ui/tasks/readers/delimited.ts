// Comma, semicolon or tab separated text into rows of cells. Reading stops
// one row past the table limit, so a huge file costs no more than a small one.

import { TABLE_ROWS } from "./limits";

const QUOTE = 34;
const CR = 13;
const LF = 10;

/** Semicolon or tab wins over comma only when it splits the first line into strictly more pieces. */
export function chooseDelimiter(text: string): string {
  const end = text.search(/[\r\n]/);
  const firstLine = end < 0 ? text : text.slice(0, end);
  let chosen = ",";
  for (const candidate of [";", "\t", ","]) {
    if (firstLine.split(candidate).length > firstLine.split(chosen).length) chosen = candidate;
  }
  return chosen;
}

/** Rows up to one past `rowLimit` (the table's rows by default; Infinity reads them all). */
export function readDelimited(input: string, rowLimit: number = TABLE_ROWS): string[][] {
  const text = input.charCodeAt(0) === 0xfeff ? input.slice(1) : input;
  const delimiter = chooseDelimiter(text).charCodeAt(0);
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let start = 0; // where the unquoted stretch of the current field begins
  let i = 0;
  const n = text.length;

  while (i < n) {
    const code = text.charCodeAt(i);
    if (code === QUOTE) {
      // A quote opens quoting wherever it stands; "" inside means one quote.
      field += text.slice(start, i);
      i++;
      for (;;) {
        const close = text.indexOf('"', i);
        if (close < 0) {
          field += text.slice(i);
          i = n;
          break;
        }
        field += text.slice(i, close);
        if (text.charCodeAt(close + 1) === QUOTE) {
          field += '"';
          i = close + 2;
        } else {
          i = close + 1;
          break;
        }
      }
      start = i;
      continue;
    }
    if (code === delimiter) {
      row.push(field + text.slice(start, i));
      field = "";
      start = ++i;
      continue;
    }
    if (code === CR || code === LF) {
      row.push(field + text.slice(start, i));
      rows.push(row);
      row = [];
      field = "";
      i += code === CR && text.charCodeAt(i + 1) === LF ? 2 : 1;
      start = i;
      if (rows.length > rowLimit) return rows;
      continue;
    }
    i++;
  }
  const last = field + text.slice(start, n);
  if (last !== "" || row.length > 0) {
    row.push(last);
    rows.push(row);
  }
  return rows;
}
