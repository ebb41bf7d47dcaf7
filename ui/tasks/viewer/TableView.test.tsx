import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Sheet } from "../readers/types";
import { FIRST_ROWS } from "./progressiveRows";
import { searchIn } from "./search";
import { TableView, TRUNCATION_NOTE } from "./TableView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const cidade = (i: number) => (i % 2 ? "Recife" : "");

/** A header and `count` rows of three cells; the sheet is cut when asked. */
function sheet(count: number, label: string, cut = false): Sheet {
  const rows = [["id", "nome", "cidade"]];
  for (let i = 1; i <= count; i++) rows.push([String(i), `${label} ${i}`, cidade(i)]);
  return { name: "Dados", rows, cut };
}

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

const bodyRows = () => [...container.querySelectorAll("tbody tr")];
const cellsOf = (tr: Element) => [...tr.querySelectorAll("td")].map((td) => td.textContent);

describe("table view drawn a screenful first", () => {
  it("shows the header and the first rows at once, the rest later, up to 1000", () => {
    act(() => root.render(<TableView sheet={sheet(1500, "nome")} />));
    const header = [...container.querySelectorAll("th")].map((th) => th.textContent);
    expect(header).toEqual(["id", "nome", "cidade"]);
    expect(bodyRows()).toHaveLength(FIRST_ROWS);
    expect(container.querySelector(".table-note")?.textContent).toBe(TRUNCATION_NOTE);

    act(() => vi.runAllTimers());
    const rows = bodyRows();
    expect(rows).toHaveLength(1000);
    expect(cellsOf(rows[FIRST_ROWS])).toEqual([
      String(FIRST_ROWS + 1),
      `nome ${FIRST_ROWS + 1}`,
      cidade(FIRST_ROWS + 1),
    ]);
    expect(cellsOf(rows[999])).toEqual(["1000", "nome 1000", ""]);
  });

  it("a search finds text in rows not yet drawn", () => {
    act(() => root.render(<TableView sheet={sheet(1000, "cliente")} />));
    expect(bodyRows()).toHaveLength(FIRST_ROWS);
    expect(searchIn(container, "CLIENTE 900", -1, false)).toBeGreaterThan(0);
    expect(window.getSelection()?.toString()).toBe("cliente 900");
    expect(bodyRows()).toHaveLength(1000);
    // the slices still scheduled add nothing twice
    act(() => vi.runAllTimers());
    expect(bodyRows()).toHaveLength(1000);
    expect(cellsOf(bodyRows()[999])[1]).toBe("cliente 1000");
  });

  it("another sheet stops the drawing of the earlier one", () => {
    act(() => root.render(<TableView sheet={sheet(1000, "antigo")} />));
    act(() => root.render(<TableView sheet={sheet(3, "novo")} />));
    act(() => vi.runAllTimers());
    expect(bodyRows().map((tr) => cellsOf(tr)[1])).toEqual(["novo 1", "novo 2", "novo 3"]);
    expect(container.querySelector(".table-note")).toBeNull();
  });
});
