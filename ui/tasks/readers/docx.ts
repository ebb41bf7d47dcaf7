// Word-processing documents (Office Open XML) into paragraphs and tables.
// Only the main document part and the parts that define lists are unpacked.

import type { DocBlock, Run } from "./types";
import { decodeUtf8, unpack } from "./zip";
import { listLevel, NO_LISTS, readListDefinitions, type ListDefinitions } from "./docxLists";
import { W, wAttr } from "./wordml";
import { childElements, firstChild, joinedText, parseXml } from "./xml";

const DOCUMENT_PART = "word/document.xml";
const LIST_PARTS = ["word/styles.xml", "word/numbering.xml"];
export const INVALID_DOCX = "documento .docx inválido";

/** "Title" is level 1; "heading N" / "título N" (any case, blanks optional) is N; else 0. */
export function headingLevel(style: string | null): number {
  if (!style) return 0;
  if (style.toLowerCase() === "title") return 1;
  const match = /^(heading|t[íi]tulo)\s*(\d)$/i.exec(style);
  return match ? Number(match[2]) : 0;
}

/** A `b` or `i` element switches its property on unless its val is "0" or "false". */
function isOn(toggle: Element | null): boolean {
  if (!toggle) return false;
  const val = wAttr(toggle, "val");
  return val !== "0" && val !== "false";
}

function readRun(run: Element): Run | null {
  let text = "";
  for (let child = run.firstElementChild; child; child = child.nextElementSibling) {
    if (child.namespaceURI !== W) continue;
    if (child.localName === "t") text += child.textContent ?? "";
    else if (child.localName === "tab") text += "\t";
    else if (child.localName === "br") text += "\n";
  }
  if (text === "") return null;
  const props = firstChild(run, "rPr", W);
  return {
    text,
    bold: isOn(props && firstChild(props, "b", W)),
    italic: isOn(props && firstChild(props, "i", W)),
  };
}

function readParagraph(p: Element, lists: ListDefinitions): DocBlock {
  const pPr = firstChild(p, "pPr", W);
  const style = wAttr(firstChild(pPr ?? p, "pStyle", W), "val");
  const runs: Run[] = [];
  for (let child = p.firstElementChild; child; child = child.nextElementSibling) {
    if (child.namespaceURI !== W) continue;
    const candidates =
      child.localName === "r"
        ? [child]
        : child.localName === "hyperlink"
          ? childElements(child, "r", W)
          : [];
    for (const r of candidates) {
      const run = readRun(r);
      if (run) runs.push(run);
    }
  }
  const list = listLevel(pPr, lists);
  return {
    kind: "paragraph",
    level: headingLevel(style),
    listItem: list !== null,
    listLevel: list ?? 0,
    runs,
  };
}

function readTable(tbl: Element): DocBlock {
  const rows = childElements(tbl, "tr", W).map((tr) =>
    childElements(tr, "tc", W).map((tc) =>
      childElements(tc, "p", W)
        .map((p) => joinedText(p, "t", W))
        .join("\n"),
    ),
  );
  return { kind: "table", rows };
}

export function readDocumentXml(text: string, lists = NO_LISTS): DocBlock[] {
  const body = parseXml(text).getElementsByTagNameNS(W, "body")[0];
  if (!body) return [];
  const blocks: DocBlock[] = [];
  for (let child = body.firstElementChild; child; child = child.nextElementSibling) {
    if (child.namespaceURI !== W) continue;
    if (child.localName === "p") blocks.push(readParagraph(child, lists));
    else if (child.localName === "tbl") blocks.push(readTable(child));
  }
  return blocks;
}

export async function readDocx(bytes: Uint8Array): Promise<DocBlock[]> {
  const parts = await unpack(bytes, (name) => name === DOCUMENT_PART || LIST_PARTS.includes(name));
  const part = parts[DOCUMENT_PART];
  if (!part) throw new Error(INVALID_DOCX);
  const [styles, numbering] = LIST_PARTS.map((name) => decodeUtf8(parts[name]));
  return readDocumentXml(decodeUtf8(part), readListDefinitions(styles, numbering));
}
