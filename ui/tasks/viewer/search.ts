// Finding text in the shown view of a file, without regard to case, from the
// current match onwards (or backwards), wrapping around at either end.

import { virtualTableOf } from "./virtualTable";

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

/** A stretch of the searched text: a text node, or a cell of a table that may not be drawn. */
interface Piece {
  start: number;
  /** The node that holds the stretch; a table's cell is drawn and scrolled to first. */
  node: () => Text | null;
  drawn: boolean;
}

function textPieces(root: Node): { text: string; pieces: Piece[] } {
  const pieces: Piece[] = [];
  let text = "";
  const visit = (node: Node) => {
    if (node instanceof Text) {
      pieces.push({ start: text.length, node: () => node, drawn: true });
      text += node.nodeValue ?? "";
      return;
    }
    const table = node instanceof Element ? virtualTableOf(node) : undefined;
    if (table) {
      // Cells apart, so that no match runs from one cell into the next.
      text += "\n";
      for (const cell of table.cellsOf()) {
        pieces.push({ start: text.length, node: () => table.reveal(cell), drawn: false });
        text += `${cell.text}\n`;
      }
      return;
    }
    for (let child = node.firstChild; child; child = child.nextSibling) visit(child);
  };
  visit(root);
  return { text, pieces };
}

/**
 * The piece that holds a position. A match's end that falls on a piece
 * boundary stays in the earlier piece, so the selection does not spill into
 * the next paragraph.
 */
function locate(pieces: Piece[], offset: number, isEnd: boolean): Piece {
  let low = 0;
  let high = pieces.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    const start = pieces[middle].start;
    if (start < offset || (!isEnd && start === offset)) low = middle;
    else high = middle - 1;
  }
  return pieces[low];
}

/**
 * Looks for the query in the text under `root`; selects the match and scrolls
 * its element to the middle of the view. Returns the match's start or -1.
 */
export function searchIn(root: Node, query: string, current: number, backwards: boolean): number {
  if (query.trim() === "") return -1;
  const { text, pieces } = textPieces(root);
  const start = findMatch(text, query, current, backwards);
  if (start < 0 || pieces.length === 0) return -1;
  const fromPiece = locate(pieces, start, false);
  const toPiece = locate(pieces, start + query.length, true);
  const from = fromPiece.node();
  const to = toPiece === fromPiece ? from : toPiece.node();
  if (!from || !to) return -1;
  const range = document.createRange();
  range.setStart(from, Math.min(start - fromPiece.start, from.length));
  range.setEnd(to, Math.min(start + query.length - toPiece.start, to.length));
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  // A table's cell was brought into its view already.
  if (fromPiece.drawn)
    from.parentElement?.scrollIntoView?.({ behavior: "smooth", block: "center" });
  return start;
}
