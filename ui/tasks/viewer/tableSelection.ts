// The selection in a table that draws only part of its cells: the cells that
// hold its ends stay drawn when scrolled away, the selection is set again on
// cells a redraw replaced, and a copy that crosses cells takes the texts
// between its ends from the data, drawn or not.

export interface CellAt {
  row: number;
  column: number;
}

/** The cell a point of the selection falls in, with the offset within its text. */
type CellEnd = CellAt & { offset: number };

/** One text for a set of cells, to tell whether two sets differ. */
export function cellsKey(cells: readonly CellAt[]): string {
  return cells.map((c) => `${c.row}:${c.column}`).join();
}

export class TableSelection {
  /** The cells to keep drawn: the selection's ends, or the cell last revealed. */
  held: CellAt[] = [];

  /**
   * `cellElement` finds a drawn cell (null when not drawn); `redraw` runs when
   * the cells to hold change.
   */
  constructor(
    private readonly view: HTMLElement,
    private readonly table: HTMLTableElement,
    private readonly rows: string[][],
    private readonly columns: number,
    private readonly cellElement: (at: CellAt) => HTMLElement | null,
    private readonly redraw: () => void,
  ) {
    view.addEventListener("copy", this.onCopy);
    document.addEventListener("selectionchange", this.onSelection);
  }

  destroy(): void {
    this.view.removeEventListener("copy", this.onCopy);
    document.removeEventListener("selectionchange", this.onSelection);
  }

  /** The selection's ends as cells when one of them is in this table. */
  ends() {
    const selection = document.getSelection();
    if (!selection?.rangeCount) return null;
    const anchor = this.cellAt(selection.anchorNode, selection.anchorOffset);
    const focus = this.cellAt(selection.focusNode, selection.focusOffset);
    if (!anchor && !focus) return null;
    const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
    return {
      anchor: anchor ?? { node: anchorNode!, offset: anchorOffset },
      focus: focus ?? { node: focusNode!, offset: focusOffset },
      /** Whether the selection still stands where it stood (its cells were kept). */
      unchanged: () =>
        selection.anchorNode === anchorNode &&
        selection.anchorOffset === anchorOffset &&
        selection.focusNode === focusNode &&
        selection.focusOffset === focusOffset,
    };
  }

  // Redrawing replaces the cells the selection is in (they stay drawn as the
  // held cells): the selection is set again on the new ones.
  restore(ends: NonNullable<ReturnType<TableSelection["ends"]>>): void {
    const place = (end: (typeof ends)["anchor"]): [Node, number] | null => {
      if ("node" in end) return [end.node, end.offset];
      const cell = this.cellElement(end);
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
  textBetween(start: CellEnd, end: CellEnd): string {
    const lines: string[] = [];
    for (let row = start.row; row <= end.row; row++) {
      const first = row === start.row ? start.column : 0;
      const last = row === end.row ? end.column : this.columns - 1;
      const cells: string[] = [];
      for (let column = first; column <= last; column++) {
        let text = this.rows[row][column] ?? "";
        if (row === end.row && column === end.column) text = text.slice(0, end.offset);
        if (row === start.row && column === start.column) text = text.slice(start.offset);
        cells.push(text);
      }
      lines.push(cells.join("\t"));
    }
    return lines.join("\n");
  }

  private cellAt(node: Node | null, offset: number): CellEnd | null {
    const element = node instanceof Element ? node : node?.parentElement;
    const cell = element?.closest("[aria-colindex]");
    const tr = cell?.parentElement;
    if (!cell || !tr?.hasAttribute("aria-rowindex") || !this.table.contains(cell)) return null;
    return {
      row: Number(tr.getAttribute("aria-rowindex")) - 1,
      column: Number(cell.getAttribute("aria-colindex")) - 1,
      // an end given as a place among the cell's children: before or after its text
      offset: node instanceof Text ? offset : offset > 0 ? Infinity : 0,
    };
  }

  // The cells that hold the selection's ends stay drawn when scrolled away,
  // so that a selection survives the scrolling it takes to extend it.
  private onSelection = () => {
    const selection = document.getSelection();
    const ends = selection?.rangeCount
      ? [
          this.cellAt(selection.anchorNode, selection.anchorOffset),
          this.cellAt(selection.focusNode, selection.focusOffset),
        ]
      : [];
    const held = ends.filter((end): end is CellEnd => end !== null);
    if (cellsKey(held) === cellsKey(this.held)) return;
    this.held = held.map(({ row, column }) => ({ row, column }));
    this.redraw();
  };

  private onCopy = (event: ClipboardEvent) => {
    const selection = document.getSelection();
    if (!selection?.rangeCount || !event.clipboardData) return;
    const range = selection.getRangeAt(0);
    const start = this.cellAt(range.startContainer, range.startOffset);
    const end = this.cellAt(range.endContainer, range.endOffset);
    if (!start || !end || (start.row === end.row && start.column === end.column)) return;
    event.clipboardData.setData("text/plain", this.textBetween(start, end));
    event.preventDefault();
  };
}
