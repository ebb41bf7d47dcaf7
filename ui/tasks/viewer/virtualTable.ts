// A table that draws only the cells on screen, a margin around them and the
// cells the selection holds, so that a 1000 x 100 sheet opens and scrolls
// without long pauses. Column widths and row heights come from the texts,
// so the scroll area has its full size from the start. A search reads the
// texts through `cellsOf`. Which cells are in the window is `gridWindow.ts`'s
// arithmetic; the selection is followed by `tableSelection.ts` and a revealed
// cell is held in view by `revealHold.ts`.

import { itemsIn, segmentsOf, shownItems, startsOf, type Segment } from "./gridWindow";
import { RevealHold } from "./revealHold";
import { restoreSelection, selectionEnds, TableSelection, type CellAt } from "./tableSelection";

const LINE_PX = 18;
/** Padding above and below plus the bottom border. */
const ROW_EXTRA_PX = 7;
/** Padding on both sides plus the right border. */
const COLUMN_EXTRA_PX = 17;
const MIN_CHARS = 3;
const MAX_CHARS = 40;
/** Headers are in capitals and a little wider per letter. */
const HEADER_FACTOR = 1.2;
const ROW_MARGIN = 6;
const COLUMN_MARGIN = 1;
/** The size taken for a view that has none yet (not laid out). */
const FALLBACK_VIEW = { width: 1200, height: 800 };
const FALLBACK_CHAR_PX = 7;

const tables = new WeakMap<Element, VirtualTable>();

/** A drawn row: its cells (spacers too) by the key `keysOf` gives their column. */
interface DrawnRow {
  tr: HTMLElement;
  cells: Map<string, HTMLElement>;
  columnsKey: string;
}

/** A key per segment: the column's index, or for a spacer the index of the column before it. */
function keysOf(segments: Segment[]): string[] {
  let before = -1;
  return segments.map((segment) => {
    if ("gap" in segment) return `gap${before}`;
    before = segment.index;
    return String(segment.index);
  });
}

/**
 * Makes `wanted` the children of `parent`, in order: children no longer
 * wanted leave, the new ones go in between, and the others are not moved.
 */
function placeChildren(parent: Element, wanted: readonly Element[]): void {
  const keep = new Set(wanted);
  for (let child = parent.firstElementChild; child;) {
    const next = child.nextElementSibling;
    if (!keep.has(child)) child.remove();
    child = next;
  }
  let cursor = parent.firstElementChild;
  for (const node of wanted) {
    if (node === cursor) cursor = cursor.nextElementSibling;
    else parent.insertBefore(node, cursor);
  }
}

/** The drawn table whose scroll view is `element`, if any. */
export function virtualTableOf(element: Element): VirtualTable | undefined {
  return tables.get(element);
}

function linesOf(text: string): { lines: number; longest: number } {
  if (!text.includes("\n")) return { lines: 1, longest: text.length };
  const parts = text.split("\n");
  return { lines: parts.length, longest: Math.max(...parts.map((p) => p.length)) };
}

export class VirtualTable {
  private readonly rowStarts: Float64Array;
  private readonly columnStarts: Float64Array;
  private readonly colgroup = document.createElement("colgroup");
  private readonly head = document.createElement("thead");
  private readonly body = document.createElement("tbody");
  private drawn: { rows: number[]; columns: number[]; key: string } | null = null;
  /** The drawn rows by index (0 is the header). */
  private drawnRows = new Map<number, DrawnRow>();
  private readonly gapRows: HTMLElement[] = [];
  /** The columns the cols stand for, as `keysOf` gives them. */
  private columnsKey = "";
  private readonly selection: TableSelection;
  private readonly hold: RevealHold;

  /** `rows[0]` is the header; every row is drawn with `columns` cells. */
  constructor(
    private readonly view: HTMLElement,
    private readonly table: HTMLTableElement,
    private readonly rows: string[][],
    private readonly columns: number,
  ) {
    const charPx = this.charWidth();
    const widths = new Array<number>(columns).fill(MIN_CHARS);
    const heights = new Array<number>(Math.max(0, rows.length - 1));
    rows.forEach((row, r) => {
      let lines = 1;
      for (let c = 0; c < columns; c++) {
        const text = row[c];
        if (!text) continue;
        const size = linesOf(text);
        const chars = r === 0 ? size.longest * HEADER_FACTOR : size.longest;
        if (chars > widths[c]) widths[c] = chars;
        if (size.lines > lines) lines = size.lines;
      }
      if (r > 0) heights[r - 1] = lines * LINE_PX + ROW_EXTRA_PX;
    });
    this.columnStarts = startsOf(
      widths.map((chars) => Math.ceil(Math.min(chars, MAX_CHARS) * charPx) + COLUMN_EXTRA_PX),
    );
    this.rowStarts = startsOf(heights);

    table.style.width = `${this.columnStarts[columns]}px`;
    table.setAttribute("aria-rowcount", String(rows.length));
    table.setAttribute("aria-colcount", String(columns));
    table.replaceChildren(this.colgroup, this.head, this.body);
    view.addEventListener("scroll", this.onScroll, { passive: true });
    this.selection = new TableSelection(view, table, rows, columns, this.draw);
    this.hold = new RevealHold(view, this.draw);
    tables.set(view, this);
    this.draw();
  }

  destroy(): void {
    this.view.removeEventListener("scroll", this.onScroll);
    this.selection.destroy();
    this.hold.destroy();
    tables.delete(this.view);
  }

  /** Every non-empty cell, header first, in reading order. */
  *cellsOf(): Generator<CellAt & { text: string }> {
    for (let row = 0; row < this.rows.length; row++) {
      const cells = this.rows[row];
      for (let column = 0; column < this.columns; column++) {
        const text = cells[column];
        if (text) yield { row, column, text };
      }
    }
  }

  /**
   * Brings a cell to the middle of the view, keeps it drawn while it holds
   * the selection and returns its text node.
   */
  reveal(at: CellAt): Text | null {
    this.selection.hold(at);
    const height = this.view.clientHeight || FALLBACK_VIEW.height;
    const width = this.view.clientWidth || FALLBACK_VIEW.width;
    if (at.row > 0) {
      const top = this.rowStarts[at.row - 1];
      const middle = (this.rowStarts[at.row] - top) / 2;
      this.view.scrollTop = Math.max(0, top + middle - height / 2 + this.head.offsetHeight);
    }
    const left = this.columnStarts[at.column];
    const right = this.columnStarts[at.column + 1];
    if (left < this.view.scrollLeft || right > this.view.scrollLeft + width)
      this.view.scrollLeft = Math.max(0, left - (width - (right - left)) / 2);
    this.hold.start();
    this.draw();
    const cell = this.cellElement(at);
    return cell?.firstChild instanceof Text ? cell.firstChild : null;
  }

  /** Draws what the view shows now when it differs from what is drawn. */
  draw = (): void => {
    const height = this.view.clientHeight || FALLBACK_VIEW.height;
    const width = this.view.clientWidth || FALLBACK_VIEW.width;
    const header = this.head.offsetHeight;
    const [rowFirst, rowEnd] = itemsIn(
      this.rowStarts,
      Math.max(0, this.view.scrollTop - header),
      height,
    );
    const [columnFirst, columnEnd] = itemsIn(this.columnStarts, this.view.scrollLeft, width);
    const held = this.selection.held;
    const heldKey = this.selection.heldKey;
    const was = this.drawn;
    if (
      was &&
      heldKey === was.key &&
      rowFirst >= was.rows[0] &&
      rowEnd <= was.rows[1] &&
      columnFirst >= was.columns[0] &&
      columnEnd <= was.columns[1]
    )
      return;
    const drawnRows: [number, number] = [
      Math.max(0, rowFirst - ROW_MARGIN),
      Math.min(this.rowStarts.length - 1, rowEnd + ROW_MARGIN),
    ];
    const drawnColumns: [number, number] = [
      Math.max(0, columnFirst - COLUMN_MARGIN),
      Math.min(this.columns, columnEnd + COLUMN_MARGIN),
    ];
    this.drawn = { rows: drawnRows, columns: drawnColumns, key: heldKey };
    const columnSegments = segmentsOf(
      this.columnStarts,
      shownItems(
        drawnColumns[0],
        drawnColumns[1],
        held.map((c) => c.column),
        this.columns,
      ),
    );
    const rowSegments = segmentsOf(
      this.rowStarts,
      shownItems(
        drawnRows[0],
        drawnRows[1],
        held.filter((c) => c.row > 0).map((c) => c.row - 1),
        this.rowStarts.length - 1,
      ),
    );
    this.fill(rowSegments, columnSegments);
  };

  // Rows and cells still in the window are kept as they are: a step draws
  // only what comes into view, and a selection inside a kept cell stays put.
  private fill(rowSegments: Segment[], columnSegments: Segment[]): void {
    const selection = selectionEnds(this.table);
    const columnKeys = keysOf(columnSegments);
    const columnsKey = columnKeys.join();
    if (columnsKey !== this.columnsKey) {
      this.columnsKey = columnsKey;
      const cols = columnSegments.map((segment) => {
        const col = document.createElement("col");
        const width =
          "gap" in segment
            ? segment.gap
            : this.columnStarts[segment.index + 1] - this.columnStarts[segment.index];
        col.style.width = `${width}px`;
        return col;
      });
      this.colgroup.replaceChildren(...cols);
    }
    const kept = new Map<number, DrawnRow>();
    if (this.rows.length > 0) {
      const header = this.rowElement(0, "th", columnSegments, columnKeys);
      kept.set(0, header);
      if (header.tr.parentNode !== this.head) this.head.replaceChildren(header.tr);
    }
    const body: HTMLElement[] = [];
    let gaps = 0;
    for (const segment of rowSegments) {
      if ("gap" in segment) {
        body.push(this.gapRow(gaps++, segment.gap, columnSegments.length));
      } else {
        const row = segment.index + 1;
        const drawn = this.rowElement(row, "td", columnSegments, columnKeys);
        kept.set(row, drawn);
        body.push(drawn.tr);
      }
    }
    this.gapRows.length = gaps;
    this.drawnRows = kept;
    placeChildren(this.body, body);
    if (selection && !selection.unchanged())
      restoreSelection(selection, (at) => this.cellElement(at));
  }

  /** The n-th spacer row of the body, as high as the rows it stands for. */
  private gapRow(n: number, height: number, span: number): HTMLElement {
    let tr = this.gapRows[n];
    if (!tr) {
      tr = document.createElement("tr");
      tr.className = "table-gap";
      tr.append(document.createElement("td"));
      this.gapRows[n] = tr;
    }
    const td = tr.firstElementChild as HTMLTableCellElement;
    if (td.colSpan !== span) td.colSpan = span;
    const px = `${height}px`;
    if (tr.style.height !== px) tr.style.height = px;
    return tr;
  }

  /** A row with the cells of these columns, kept from the last draw where it was drawn. */
  private rowElement(
    row: number,
    tag: "th" | "td",
    columnSegments: Segment[],
    columnKeys: string[],
  ): DrawnRow {
    let drawn = this.drawnRows.get(row);
    if (!drawn) {
      const tr = document.createElement("tr");
      tr.setAttribute("aria-rowindex", String(row + 1));
      if (row > 0) tr.style.height = `${this.rowStarts[row] - this.rowStarts[row - 1]}px`;
      drawn = { tr, cells: new Map(), columnsKey: "" };
    }
    const columnsKey = columnKeys.join();
    if (drawn.columnsKey === columnsKey) return drawn;
    const texts = this.rows[row];
    const cells = new Map<string, HTMLElement>();
    const wanted = columnSegments.map((segment, i) => {
      const key = columnKeys[i];
      let cell = drawn.cells.get(key);
      if (!cell) {
        cell = document.createElement(tag);
        if ("gap" in segment) {
          cell.className = "table-gap";
        } else {
          cell.setAttribute("aria-colindex", String(segment.index + 1));
          const text = texts[segment.index];
          if (text) cell.textContent = text;
        }
      }
      cells.set(key, cell);
      return cell;
    });
    placeChildren(drawn.tr, wanted);
    drawn.cells = cells;
    drawn.columnsKey = columnsKey;
    return drawn;
  }

  private cellElement(at: CellAt): HTMLElement | null {
    return this.drawnRows.get(at.row)?.cells.get(String(at.column)) ?? null;
  }

  private charWidth(): number {
    const probe = document.createElement("span");
    probe.className = "table-probe";
    probe.textContent = "0".repeat(20);
    this.view.append(probe);
    const width = probe.getBoundingClientRect().width / 20;
    probe.remove();
    return width > 0 ? width : FALLBACK_CHAR_PX;
  }

  private onScroll = () => {
    this.hold.keep();
    this.draw();
  };
}
