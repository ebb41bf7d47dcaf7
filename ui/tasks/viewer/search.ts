// Finding text in the shown view of a file, without regard to case, from the
// current match onwards (or backwards), wrapping around at either end.

import { finishRowsUnder } from "./progressiveRows";

/** Where the next (or previous) match starts, or -1 when there is none. */
export function findMatch(
  text: string,
  query: string,
  current: number,
  backwards: boolean,
): number {
  if (query.trim() === "") return -1;
  const haystack = text.toLowerCase();
  const needle = query.toLowerCase();
  if (!backwards) {
    const found = haystack.indexOf(needle, current + 1);
    return found >= 0 ? found : haystack.indexOf(needle);
  }
  const from = current < 0 ? haystack.length : current - 1;
  const found = from >= 0 ? haystack.lastIndexOf(needle, from) : -1;
  return found >= 0 ? found : haystack.lastIndexOf(needle);
}

interface Piece {
  node: Text;
  start: number;
}

function textPieces(root: Node): { text: string; pieces: Piece[] } {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const pieces: Piece[] = [];
  let text = "";
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    pieces.push({ node: node as Text, start: text.length });
    text += node.nodeValue ?? "";
  }
  return { text, pieces };
}

/**
 * The text node and offset of a position. A match's end that falls on a node
 * boundary stays in the earlier node, so the selection does not spill into
 * the next paragraph.
 */
function locate(pieces: Piece[], offset: number, isEnd: boolean): { node: Text; offset: number } {
  let index = pieces.length - 1;
  while (index > 0 && (pieces[index].start > offset || (isEnd && pieces[index].start === offset)))
    index--;
  const piece = pieces[index];
  return { node: piece.node, offset: Math.min(offset - piece.start, piece.node.length) };
}

/**
 * Looks for the query in the text under `root`; selects the match and scrolls
 * its element to the middle of the view. Returns the match's start or -1.
 */
export function searchIn(root: Node, query: string, current: number, backwards: boolean): number {
  if (query.trim() === "") return -1;
  finishRowsUnder(root);
  const { text, pieces } = textPieces(root);
  const start = findMatch(text, query, current, backwards);
  if (start < 0 || pieces.length === 0) return -1;
  const from = locate(pieces, start, false);
  const to = locate(pieces, start + query.length, true);
  const range = document.createRange();
  range.setStart(from.node, from.offset);
  range.setEnd(to.node, to.offset);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  from.node.parentElement?.scrollIntoView?.({ behavior: "smooth", block: "center" });
  return start;
}
