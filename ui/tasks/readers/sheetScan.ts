// A single pass over the sheet and shared-string parts. These parts hold
// nothing but a flat run of rows, cells and texts, and building a whole DOM
// of a large sheet takes the browser seconds; a scan takes milliseconds.

const TAG = /<(\/?)(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)([^>]*?)(\/?)>/g;
const ENTITY = /&(amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+);/g;
const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

export function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(ENTITY, (_, name: string) => {
    if (name[0] !== "#") return NAMED[name];
    const code = name[1] === "x" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return String.fromCodePoint(code);
  });
}

const ATTRIBUTE = { r: /\sr\s*=\s*(["'])(.*?)\1/, t: /\st\s*=\s*(["'])(.*?)\1/ };

function attribute(attrs: string, name: keyof typeof ATTRIBUTE): string | null {
  if (attrs === "") return null;
  const match = ATTRIBUTE[name].exec(attrs);
  return match ? decodeEntities(match[2]) : null;
}

/** The text right after an opening tag, up to the next tag. */
function textAfter(xml: string, from: number): string {
  const end = xml.indexOf("<", from);
  return decodeEntities(xml.slice(from, end < 0 ? xml.length : end));
}

/** Every `si` of a shared-strings part: the concatenation of its `t` texts. */
export function scanSharedStrings(xml: string): string[] {
  const strings: string[] = [];
  let current: string | null = null;
  TAG.lastIndex = 0;
  for (let m = TAG.exec(xml); m; m = TAG.exec(xml)) {
    const [, closing, name, , selfClosing] = m;
    if (name === "si") {
      if (closing) {
        strings.push(current ?? "");
        current = null;
      } else if (selfClosing) strings.push("");
      else current = "";
    } else if (name === "t" && !closing && !selfClosing && current !== null) {
      current += textAfter(xml, TAG.lastIndex);
    }
  }
  return strings;
}

export interface ScannedCell {
  ref: string | null;
  type: string | null;
  /** The text of `v`, or null without one. */
  value: string | null;
  /** The concatenated `t` texts (inline strings). */
  inline: string;
}

/**
 * Walks the rows of a sheet part in order. `onRow` gets the row's number
 * (NaN without one) and its cells, and returns false to stop the scan.
 */
export function scanRows(
  xml: string,
  onRow: (number: number, cells: ScannedCell[]) => boolean,
): void {
  let cells: ScannedCell[] | null = null;
  let rowNumber = NaN;
  let cell: ScannedCell | null = null;
  TAG.lastIndex = 0;
  for (let m = TAG.exec(xml); m; m = TAG.exec(xml)) {
    const [, closing, name, attrs, selfClosing] = m;
    if (name === "row") {
      if (!closing) {
        rowNumber = Number.parseInt(attribute(attrs, "r") ?? "", 10);
        cells = [];
      }
      if ((closing || selfClosing) && cells) {
        if (!onRow(rowNumber, cells)) return;
        cells = null;
      }
    } else if (name === "c" && cells) {
      if (!closing) {
        cell = { ref: attribute(attrs, "r"), type: attribute(attrs, "t"), value: null, inline: "" };
      }
      if ((closing || selfClosing) && cell) {
        cells.push(cell);
        cell = null;
      }
    } else if (cell && !closing) {
      if (name === "v") cell.value = selfClosing ? "" : textAfter(xml, TAG.lastIndex);
      else if (name === "t" && !selfClosing) cell.inline += textAfter(xml, TAG.lastIndex);
    }
  }
}
