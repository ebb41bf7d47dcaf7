// Whether a paragraph is a list item, and at which level. Word's "List
// Bullet"/"List Number", LibreOffice and most libraries put the numbering on
// the paragraph style (in word/styles.xml) rather than on each paragraph, so
// the style chain is followed as well as the paragraph's own numbering.

import { childElements, firstChild, parseXml } from "./xml";
import { W, wAttr } from "./wordml";

const DEEPEST_LEVEL = 8;

interface StyleEntry {
  basedOn: string | null;
  numId: string | null;
  level: string | null;
}

export interface ListDefinitions {
  styles: Map<string, StyleEntry>;
  /** The style of paragraphs that name none. */
  defaultStyle: string | null;
  /** "numId:ilvl" of levels drawn without any marker (numFmt "none"). */
  unmarked: Set<string>;
}

export const NO_LISTS: ListDefinitions = {
  styles: new Map(),
  defaultStyle: null,
  unmarked: new Set(),
};

/** A blank or missing val counts as absent. */
function val(parent: Element | null, name: string): string | null {
  const value = wAttr(parent && firstChild(parent, name, W), "val")?.trim();
  return value ? value : null;
}

function readStyles(stylesXml: string, lists: ListDefinitions): void {
  const found = parseXml(stylesXml).getElementsByTagNameNS(W, "style");
  for (let i = 0; i < found.length; i++) {
    const style = found[i];
    const id = wAttr(style, "styleId");
    if (!id || wAttr(style, "type") !== "paragraph") continue;
    const numPr = firstChild(firstChild(style, "pPr", W) ?? style, "numPr", W);
    lists.styles.set(id, {
      basedOn: val(style, "basedOn"),
      numId: val(numPr, "numId"),
      level: val(numPr, "ilvl"),
    });
    const isDefault = wAttr(style, "default");
    if (isDefault === "1" || isDefault === "true") lists.defaultStyle = id;
  }
}

// LibreOffice numbers its heading styles with an outline whose levels show
// nothing; such a style is no list.
function readUnmarkedLevels(numberingXml: string, lists: ListDefinitions): void {
  const doc = parseXml(numberingXml);
  const unmarkedByAbstract = new Map<string, string[]>();
  const abstracts = doc.getElementsByTagNameNS(W, "abstractNum");
  for (let i = 0; i < abstracts.length; i++) {
    const levels = childElements(abstracts[i], "lvl", W)
      .filter((lvl) => val(lvl, "numFmt") === "none")
      .map((lvl) => wAttr(lvl, "ilvl") ?? "0");
    unmarkedByAbstract.set(wAttr(abstracts[i], "abstractNumId") ?? "", levels);
  }
  const nums = doc.getElementsByTagNameNS(W, "num");
  for (let i = 0; i < nums.length; i++) {
    const levels = unmarkedByAbstract.get(val(nums[i], "abstractNumId") ?? "") ?? [];
    for (const level of levels) lists.unmarked.add(`${wAttr(nums[i], "numId")}:${level}`);
  }
}

export function readListDefinitions(stylesXml: string, numberingXml: string): ListDefinitions {
  const lists: ListDefinitions = { styles: new Map(), defaultStyle: null, unmarked: new Set() };
  readStyles(stylesXml, lists);
  readUnmarkedLevels(numberingXml, lists);
  return lists;
}

/** The nearest numId and ilvl along the basedOn chain; a chain that loops stops where it repeats. */
function inherited(styleId: string | null, lists: ListDefinitions) {
  let numId: string | null = null;
  let level: string | null = null;
  const seen = new Set<string>();
  for (let id = styleId; id !== null && !seen.has(id);) {
    seen.add(id);
    const style = lists.styles.get(id);
    if (!style) break;
    numId ??= style.numId;
    level ??= style.level;
    id = style.basedOn;
  }
  return { numId, level };
}

/**
 * The list level (0 to 8) of a paragraph with these properties, or null when
 * it is no list item. Its own numId and ilvl win over the style's, and its own
 * numbering makes a list item even without a numId; numId 0 means "no list".
 */
export function listLevel(pPr: Element | null, lists: ListDefinitions): number | null {
  const own = pPr && firstChild(pPr, "numPr", W);
  const fromStyle = inherited(val(pPr, "pStyle") ?? lists.defaultStyle, lists);
  const numId = val(own, "numId") ?? fromStyle.numId;
  if (numId === null ? !own : Number(numId) === 0) return null;
  const parsed = Number.parseInt(val(own, "ilvl") ?? fromStyle.level ?? "0", 10);
  const level = Number.isNaN(parsed) ? 0 : Math.min(Math.max(parsed, 0), DEEPEST_LEVEL);
  if (!own && lists.unmarked.has(`${numId}:${level}`)) return null;
  return level;
}
