// The document's selection inside a table that draws only part of its cells:
// which cells hold its ends (they stay drawn when scrolled away, so that a
// selection survives the scrolling it takes to extend it), setting it again
// on redrawn cells, and a copy that takes the cells between its ends from the
// data, drawn or not.

export interface CellAt {
  row: number;
  column: number;
}

/** An end of the selection: its cell and the offset within the cell's text. */
export type CellEnd = CellAt & { offset: number };

/** An end outside the table, kept as the document gave it. */
type NodeEnd = { node: Node; offset: number };

export interface SelectionEnds {
  anchor: CellEnd | NodeEnd;
  focus: CellEnd | NodeEnd;
  /** Whether the selection still stands where it stood (its cells were kept). */
  unchanged: () => boolean;
}

const keyOf = (cells: readonly CellAt[]) => cells.map((c) => `${c.row}:${c.column}`).join();

/** The cell of `table` a point of the selection falls in, with the offset within its text. */
export function cellAt(table: Element, node: Node | null, offset: number): CellEnd | null {
  const element = node instanceof Element ? node : node?.parentElement;
  const cell = element?.closest("[aria-colindex]");
  const tr = cell?.parentElement;
  if (!cell || !tr?.hasAttribute("aria-rowindex") || !table.contains(cell)) return null;
  return {
    row: Number(tr.getAttribute("aria-rowindex")) - 1,
    column: Number(cell.getAttribute("aria-colindex")) - 1,
    // an end given as a place among the cell's children: before or after its text
    offset: node instanceof Text ? offset : offset > 0 ? Infinity : 0,
  };
}

/** The selection's ends as cells when one of them is in `table`. */
export function selectionEnds(table: Element): SelectionEnds | null {
  const selection = document.getSelection();
  if (!selection?.rangeCount) return null;
  const anchor = cellAt(table, selection.anchorNode, selection.anchorOffset);
  const focus = cellAt(table, selection.focusNode, selection.focusOffset);
  if (!anchor && !focus) return null;
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  return {
    anchor: anchor ?? { node: anchorNode!, offset: anchorOffset },
    focus: focus ?? { node: focusNode!, offset: focusOffset },
    unchanged: () =>
      selection.anchorNode === anchorNode &&
      selection.anchorOffset === anchorOffset &&
      selection.focusNode === focusNode &&
      selection.focusOffset === focusOffset,
  };
}

// Redrawing replaces the cells the selection is in (they stay drawn as the
// held cells): the selection is set again on the new ones.
export function restoreSelection(
  ends: SelectionEnds,
  cellElement: (at: CellAt) => HTMLElement | null,
): void {
  const place = (end: SelectionEnds["anchor"]): [Node, number] | null => {
    if ("node" in end) return [end.node, end.offset];
    const cell = cellElement(end);
    if (!cell) return null;
    const text = cell.firstChild;
    if (text instanceof Text) return [text, Math.min(end.offset, text.length)];
    return [cell, end.offset > 0 ? cell.childNodes.length : 0];
  };
  const anchor = place(ends.anchor);
  const focus = place(ends.focus);
  if (anchor && focus) document.getSelection()?.setBaseAndExtent(...anchor, ...focus);
}

/** The cells from one end to the other in reading order: tabs between cells, a line per row. */
export function textBetween(
  rows: readonly string[][],
  columns: number,
  start: CellEnd,
  end: CellEnd,
): string {
  const lines: string[] = [];
  for (let row = start.row; row <= end.row; row++) {
    const first = row === start.row ? start.column : 0;
    const last = row === end.row ? end.column : columns - 1;
    const cells: string[] = [];
    for (let column = first; column <= last; column++) {
      let text = rows[row][column] ?? "";
      if (row === end.row && column === end.column) text = text.slice(0, end.offset);
      if (row === start.row && column === start.column) text = text.slice(start.offset);
      cells.push(text);
    }
    lines.push(cells.join("\t"));
  }
  return lines.join("\n");
}

/**
 * Follows the selection in one table: the cells that hold its ends, and the
 * copy of a selection that crosses cells.
 */
export class TableSelection {
  private heldCells: CellAt[] = [];

  /** `changed` runs when the held cells change, to draw them. */
  constructor(
    private readonly view: HTMLElement,
    private readonly table: HTMLTableElement,
    private readonly rows: readonly string[][],
    private readonly columns: number,
    private readonly changed: () => void,
  ) {
    view.addEventListener("copy", this.onCopy);
    document.addEventListener("selectionchange", this.onSelection);
  }

  destroy(): void {
    this.view.removeEventListener("copy", this.onCopy);
    document.removeEventListener("selectionchange", this.onSelection);
  }

  /** The cells to keep drawn, wherever the view is. */
  get held(): readonly CellAt[] {
    return this.heldCells;
  }

  /** A key that changes whenever the held cells do. */
  get heldKey(): string {
    return keyOf(this.heldCells);
  }

  /** Keeps one cell drawn until the selection moves (a revealed cell). */
  hold(at: CellAt): void {
    this.heldCells = [at];
  }

  private onSelection = () => {
    const selection = document.getSelection();
    const ends = selection?.rangeCount
      ? [
          cellAt(this.table, selection.anchorNode, selection.anchorOffset),
          cellAt(this.table, selection.focusNode, selection.focusOffset),
        ]
      : [];
    const held = ends.filter((end): end is CellEnd => end !== null);
    if (keyOf(held) === keyOf(this.heldCells)) return;
    this.heldCells = held.map(({ row, column }) => ({ row, column }));
    this.changed();
  };

  private onCopy = (event: ClipboardEvent) => {
    const selection = document.getSelection();
    if (!selection?.rangeCount || !event.clipboardData) return;
    const range = selection.getRangeAt(0);
    const start = cellAt(this.table, range.startContainer, range.startOffset);
    const end = cellAt(this.table, range.endContainer, range.endOffset);
    if (!start || !end || (start.row === end.row && start.column === end.column)) return;
    event.clipboardData.setData("text/plain", textBetween(this.rows, this.columns, start, end));
    event.preventDefault();
  };
}
