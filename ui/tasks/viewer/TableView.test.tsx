import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Sheet } from "../readers/types";
import { indexAt, itemsIn, segmentsOf, shownItems, startsOf } from "./gridWindow";
import { searchIn } from "./search";
import { TableView, TRUNCATION_NOTE, WHOLE_TABLE_CELLS } from "./TableView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A header and `count` rows of `width` cells ("r<row>c<column>" under "coluna <column>"). */
function sheet(count: number, width: number, cut = false): Sheet {
  const rows = [Array.from({ length: width }, (_, c) => `coluna ${c + 1}`)];
  for (let r = 1; r <= count; r++)
    rows.push(Array.from({ length: width }, (_, c) => `r${r}c${c + 1}`));
  return { name: "Dados", rows, cut };
}

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const bodyRows = () => [...container.querySelectorAll("tbody tr[aria-rowindex]")];
const cellText = (row: number, column: number) =>
  container.querySelector(`tr[aria-rowindex="${row + 1}"] > [aria-colindex="${column + 1}"]`)
    ?.textContent;

describe("rows and columns in view", () => {
  const starts = startsOf([10, 20, 30, 40]); // 0 10 30 60 100

  it.each<[number, number]>([
    [-5, 0],
    [0, 0],
    [9.9, 0],
    [10, 1],
    [59, 2],
    [60, 3],
    [500, 3],
  ])("position %f is in item %i", (position, index) => {
    expect(indexAt(starts, position)).toBe(index);
  });

  it.each<[number, number, [number, number]]>([
    [0, 10, [0, 1]],
    [0, 11, [0, 2]],
    [25, 40, [1, 4]],
    [30, 30, [2, 3]],
    [90, 100, [3, 4]],
  ])("the span from %f of %f meets items %j", (from, size, items) => {
    expect(itemsIn(starts, from, size)).toEqual(items);
  });

  it("spacers stand for every run left out, before, between and after", () => {
    expect(segmentsOf(starts, [1, 3])).toEqual([
      { gap: 10 },
      { index: 1 },
      { gap: 30 },
      { index: 3 },
    ]);
    expect(segmentsOf(starts, [0])).toEqual([{ index: 0 }, { gap: 90 }]);
    expect(segmentsOf(starts, [])).toEqual([{ gap: 100 }]);
    expect(shownItems(2, 5, [9, 3, -1, 0], 6)).toEqual([0, 2, 3, 4]);
  });
});

describe("a large table draws only what is in view", () => {
  it("draws the header and the first rows and columns; the note shows when cut", () => {
    act(() => root.render(<TableView sheet={sheet(1500, 100)} />));
    const table = container.querySelector("table")!;
    expect(table.getAttribute("aria-rowcount")).toBe("1001");
    expect(table.getAttribute("aria-colcount")).toBe("100");
    expect(cellText(0, 0)).toBe("coluna 1");
    expect(cellText(1, 0)).toBe("r1c1");
    const rows = bodyRows();
    expect(rows.length).toBeGreaterThan(10);
    expect(rows.length).toBeLessThan(200);
    expect(rows[0].querySelectorAll("[aria-colindex]").length).toBeLessThan(100);
    // the rows left out are stood for by one spacer of their height
    const gap = container.querySelector<HTMLElement>("tbody tr.table-gap")!;
    expect(parseFloat(gap.style.height)).toBeGreaterThan(500 * 20);
    expect(container.querySelector(".table-note")?.textContent).toBe(TRUNCATION_NOTE);
  });

  it("a search finds and selects text in rows and columns not drawn", () => {
    act(() => root.render(<TableView sheet={sheet(1000, 100)} />));
    expect(cellText(900, 90)).toBeUndefined();
    expect(searchIn(container, "R900C91", -1, false)).toBeGreaterThan(0);
    expect(window.getSelection()?.toString()).toBe("r900c91");
    expect(cellText(900, 90)).toBe("r900c91");
    expect(searchIn(container, "COLUNA 100", -1, false)).toBeGreaterThan(0);
    expect(window.getSelection()?.toString()).toBe("coluna 100");
    // cells apart: no match runs from one cell into the next
    expect(searchIn(container, "c1r2", -1, false)).toBe(-1);
  });

  it("copying a selection across rows takes every cell between its ends", () => {
    act(() => root.render(<TableView sheet={sheet(1000, 4)} />));
    searchIn(container, "r900c2", -1, false);
    // back at the top (by the wheel), the found cell stays drawn while it holds the selection
    const view = container.querySelector<HTMLElement>(".table-view")!;
    view.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
    view.scrollTop = 0;
    view.dispatchEvent(new Event("scroll"));
    const end = container.querySelector(`tr[aria-rowindex="901"] > [aria-colindex="2"]`)!;
    const start = container.querySelector(`tr[aria-rowindex="3"] > [aria-colindex="3"]`)!;
    window.getSelection()!.setBaseAndExtent(start.firstChild!, 1, end.firstChild!, 3);
    let copied = "";
    const event = new Event("copy", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", {
      value: { setData: (_type: string, text: string) => (copied = text) },
    });
    start.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    const lines = copied.split("\n");
    expect(lines).toHaveLength(899);
    expect(lines[0]).toBe("2c3\tr2c4");
    expect(lines[1]).toBe("r3c1\tr3c2\tr3c3\tr3c4");
    expect(lines[500]).toBe("r502c1\tr502c2\tr502c3\tr502c4");
    expect(lines[898]).toBe("r900c1\tr90");
  });

  describe("scrolling", () => {
    const scrollTo = (view: HTMLElement, top: number, left: number) => {
      view.scrollTop = top;
      view.scrollLeft = left;
      view.dispatchEvent(new Event("scroll"));
    };
    /** Each drawn row's cells: their columns in order and whether each holds its own text. */
    const drawnColumns = () =>
      [...container.querySelectorAll("tr[aria-rowindex]")].map((tr) => {
        const row = Number(tr.getAttribute("aria-rowindex")) - 1;
        const cells = [...tr.querySelectorAll("[aria-colindex]")];
        const columns = cells.map((cell) => Number(cell.getAttribute("aria-colindex")) - 1);
        const right = cells.every(
          (cell, i) =>
            cell.textContent ===
            (row === 0 ? `coluna ${columns[i] + 1}` : `r${row}c${columns[i] + 1}`),
        );
        return { row, columns: columns.join(), right };
      });

    it.each<[string, number, number]>([
      ["down a little", 200, 0],
      ["down a page", 800, 0],
      ["far down", 15000, 0],
      ["across", 0, 900],
      ["down and across", 5000, 3000],
      ["back to the start", 0, 0],
    ])("%s, the drawn rows follow each other and hold their own cells", (_, top, left) => {
      act(() => root.render(<TableView sheet={sheet(1000, 100)} />));
      const view = container.querySelector<HTMLElement>(".table-view")!;
      // from elsewhere first, so that the step reuses some of what was drawn
      scrollTo(view, 2500, 400);
      scrollTo(view, top, left);
      const rows = drawnColumns();
      expect(rows.every((r) => r.right && r.columns === rows[0].columns)).toBe(true);
      const indexes = rows.map((r) => r.row);
      expect(indexes).toEqual([...indexes].sort((a, b) => a - b));
      expect(new Set(indexes).size).toBe(indexes.length);
      // the rows and the spacers between them are as high as the whole sheet,
      // and the rows at the view's top and bottom edges are drawn (no header
      // height without a layout; the view is taken as 800 px high)
      const heights = [...container.querySelectorAll<HTMLElement>("tbody tr")].map((tr) =>
        parseFloat(tr.style.height),
      );
      const rowHeight = parseFloat(
        container.querySelector<HTMLElement>("tbody tr[aria-rowindex]")!.style.height,
      );
      expect(heights.reduce((sum, h) => sum + h, 0)).toBeCloseTo(1000 * rowHeight);
      expect(indexes).toContain(Math.floor(top / rowHeight) + 1);
      expect(indexes).toContain(Math.min(1000, Math.floor((top + 799) / rowHeight) + 1));
    });

    it.each<[string, () => Event]>([
      ["the wheel", () => new WheelEvent("wheel", { bubbles: true })],
      ["a key", () => new KeyboardEvent("keydown", { key: "PageUp", bubbles: true })],
    ])(
      "a found cell stays in view against a scroll already under way, until %s scrolls",
      (_, input) => {
        act(() => root.render(<TableView sheet={sheet(1000, 4)} />));
        const view = container.querySelector<HTMLElement>(".table-view")!;
        searchIn(container, "r900c2", -1, false);
        const found = view.scrollTop;
        expect(found).toBeGreaterThan(0);
        // a smooth scroll begun before the search glides on towards the top
        scrollTo(view, found - 5000, 0);
        expect(view.scrollTop).toBe(found);
        expect(cellText(900, 1)).toBe("r900c2");
        view.dispatchEvent(input());
        scrollTo(view, 0, 0);
        expect(view.scrollTop).toBe(0);
        expect(cellText(1, 0)).toBe("r1c1");
      },
    );

    it("keeps the rows and cells still in the window, and the selection in them", () => {
      act(() => root.render(<TableView sheet={sheet(1000, 100)} />));
      const view = container.querySelector<HTMLElement>(".table-view")!;
      const cell = () => container.querySelector(`tr[aria-rowindex="21"] > [aria-colindex="3"]`);
      const before = cell()!;
      const text = before.firstChild!;
      window.getSelection()!.setBaseAndExtent(text, 1, text, 4);
      for (const [top, left] of [
        [300, 0],
        [300, 150],
        [0, 0],
      ])
        scrollTo(view, top, left);
      expect(cell()).toBe(before);
      expect(window.getSelection()!.anchorNode).toBe(text);
      expect(window.getSelection()!.toString()).toBe("20c");
    });
  });

  it.each<[number, number, boolean]>([
    [2, 2, true],
    [WHOLE_TABLE_CELLS / 10 - 1, 10, true],
    [WHOLE_TABLE_CELLS / 10, 10, false],
  ])("%i rows of %i cells are drawn whole: %s", (count, width, whole) => {
    act(() => root.render(<TableView sheet={sheet(count, width)} />));
    expect(container.querySelector(".table-whole") !== null).toBe(whole);
    expect(bodyRows().length === count).toBe(whole);
    expect(cellText(1, 0)).toBe("r1c1");
  });

  it("another sheet replaces the earlier one", () => {
    act(() => root.render(<TableView sheet={sheet(1000, 3)} />));
    act(() => root.render(<TableView sheet={sheet(2, 2)} />));
    expect(bodyRows().map((tr) => tr.textContent)).toEqual(["r1c1r1c2", "r2c1r2c2"]);
    expect(container.querySelector(".table-note")).toBeNull();
    expect(searchIn(container, "r900", -1, false)).toBe(-1);
  });
});
