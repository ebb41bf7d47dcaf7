// Opens a 1 000 x 100 sheet in the table view and records every main-thread
// task over 50 ms (the browser's "longtask" entries) from then on.

import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import type { Sheet } from "../../../ui/tasks/readers/types";
import { TableView } from "../../../ui/tasks/viewer/TableView";
import "../../../ui/tasks/viewer/viewer.css";

const host = document.getElementById("root")!;
let root: Root | null = null;
let tasks: number[] = [];

new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) tasks.push(entry.duration);
}).observe({ type: "longtask", buffered: false });

function makeSheet(rows: number, columns: number): Sheet {
  const data: string[][] = [];
  for (let r = 0; r <= rows; r++) {
    const row: string[] = [];
    for (let c = 0; c < columns; c++)
      row.push(r === 0 ? `coluna ${c + 1}` : c % 2 ? `texto ${r}-${c}` : String(r * columns + c));
    data.push(row);
  }
  return { name: "Dados", rows: data, cut: false };
}

const nextPaint = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

let sheet: Sheet | null = null;

const bench = {
  /** Builds the sheet (in a task of its own, outside the figures) and drops the last table. */
  prepare(): void {
    root?.unmount();
    root = null;
    sheet = makeSheet(1000, 100);
  },
  /** Milliseconds from the render call to the first painted frame. */
  async open(): Promise<number> {
    tasks = [];
    const start = performance.now();
    root = createRoot(host);
    flushSync(() => root!.render(<TableView sheet={sheet!} />));
    await nextPaint();
    return performance.now() - start;
  },
  /** The long tasks since the last call, and clears them. */
  takeTasks(): number[] {
    const taken = tasks;
    tasks = [];
    return taken;
  },
};

(window as unknown as { bench: typeof bench }).bench = bench;
