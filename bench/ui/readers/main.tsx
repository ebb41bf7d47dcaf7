// Measures, in the page: our CSV reader against Papa Parse and our xlsx
// reader against SheetJS, each pair on the same work (stopped at the table's
// rows, and the whole file), up to the first rendered table, and opening a
// folder of 1 000 entries in the explorer's tree.

import Papa from "papaparse";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import * as XLSX from "xlsx";
import { AppStoreProvider } from "../../../ui/core/store";
import { createAppStore } from "../../../ui/core/store/createAppStore";
import type { CloudApi, FsEntry } from "../../../ui/core/api";
import { Explorer } from "../../../ui/tasks/explorer/Explorer";
import { readDelimited } from "../../../ui/tasks/readers/delimited";
import { TABLE_ROWS } from "../../../ui/tasks/readers/limits";
import type { Sheet } from "../../../ui/tasks/readers/types";
import { readXlsx, readXlsxParts } from "../../../ui/tasks/readers/xlsx";
import { decodeUtf8, unpack } from "../../../ui/tasks/readers/zip";
import { TableView } from "../../../ui/tasks/viewer/TableView";

const host = document.getElementById("root")!;

/** Cells in the table as first drawn. */
function renderTable(sheet: Sheet): number {
  const root: Root = createRoot(host);
  flushSync(() => root.render(<TableView sheet={sheet} />));
  const cells = host.querySelectorAll("td").length;
  root.unmount();
  return cells;
}

async function timed<T>(work: () => Promise<T> | T): Promise<[number, T]> {
  const start = performance.now();
  const result = await work();
  return [performance.now() - start, result];
}

// The inputs are fetched once from the bench server and kept.
const inputs = new Map<string, Promise<ArrayBuffer>>();
function input(name: string): Promise<ArrayBuffer> {
  if (!inputs.has(name))
    inputs.set(
      name,
      fetch(`/${name}`).then((r) => r.arrayBuffer()),
    );
  return inputs.get(name)!;
}
const csvText = async () => new TextDecoder().decode(await input("data.csv"));

/** Rows each side reads when stopped at the table's limit (ours reads one past it). */
const LIMITED_ROWS = TABLE_ROWS + 1;

/** A SheetJS sheet as rows of cell texts, as our reader gives them. */
function sheetJsRows(data: Uint8Array, sheetRows?: number): string[][] {
  const book = XLSX.read(data, { type: "array", ...(sheetRows ? { sheetRows } : {}) });
  const first = book.Sheets[book.SheetNames[0]];
  return XLSX.utils.sheet_to_json<string[]>(first, { header: 1, raw: false, defval: "" });
}

const bench = {
  csvOurs: async () => {
    const text = await csvText();
    return timed(() => readDelimited(text).length);
  },
  csvPapaPreview: async () => {
    const text = await csvText();
    return timed(() => Papa.parse<string[]>(text, { preview: LIMITED_ROWS }).data.length);
  },
  csvOursWhole: async () => {
    const text = await csvText();
    return timed(() => readDelimited(text, Infinity).length);
  },
  csvPapa: async () => {
    const text = await csvText();
    return timed(() => Papa.parse<string[]>(text).data.length);
  },

  async xlsxOursRows() {
    const data = new Uint8Array(await input("data.xlsx"));
    return timed(async () => (await readXlsx(data))[0].rows.length);
  },
  async xlsxSheetJsRows() {
    const data = new Uint8Array(await input("data.xlsx"));
    return timed(() => sheetJsRows(data, LIMITED_ROWS).length);
  },
  async xlsxOursWhole() {
    const data = new Uint8Array(await input("data.xlsx"));
    return timed(async () => (await readXlsx(data, Infinity))[0].rows.length);
  },
  async xlsxSheetJsWhole() {
    const data = new Uint8Array(await input("data.xlsx"));
    return timed(() => sheetJsRows(data).length);
  },

  async xlsxOurs() {
    const data = new Uint8Array(await input("data.xlsx"));
    return timed(async () => renderTable((await readXlsx(data))[0]));
  },
  /** Where our xlsx time goes, beside the XML parser on the same sheet part. */
  async xlsxStages() {
    const data = new Uint8Array(await input("data.xlsx"));
    const [tUnpack, parts] = await timed(() => unpack(data));
    const [tDecode] = await timed(() => decodeUtf8(parts["xl/worksheets/sheet1.xml"]).length);
    const [tParse] = await timed(
      () =>
        new DOMParser().parseFromString(
          decodeUtf8(parts["xl/worksheets/sheet1.xml"]),
          "application/xml",
        ).documentElement.childElementCount,
    );
    const [tRead, sheets] = await timed(() => readXlsxParts(parts));
    const [tRender] = await timed(() => renderTable(sheets[0]));
    return [0, { tUnpack, tDecode, tParse, tRead, tRender }];
  },
  async xlsxSheetJs() {
    const data = new Uint8Array(await input("data.xlsx"));
    return timed(() =>
      renderTable({ name: "", rows: sheetJsRows(data, LIMITED_ROWS), cut: false }),
    );
  },

  /** Milliseconds from the click on a folder of `count` entries until its rows are drawn. */
  async openFolder(count: number) {
    const entries: FsEntry[] = Array.from({ length: count }, (_, i) => ({
      name: `arquivo-${String(i).padStart(4, "0")}.txt`,
      path: `/w/grande/arquivo-${i}.txt`,
      type: "file",
      size: i,
    }));
    const list = async (path: string) => ({
      entries: path === "/w" ? [{ name: "grande", path: "/w/grande", type: "dir" }] : entries,
    });
    // The explorer lists through the store, so the folder comes from a
    // client that answers at once (the tree is what is timed, not a service).
    const cloud = {
      fsList: async (path: string) => list(path),
      listTasks: async () => [],
    } as unknown as CloudApi;
    const store = createAppStore({ cloudApi: cloud });
    store.setState({
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    const root = createRoot(host);
    root.render(
      <AppStoreProvider store={store}>
        <Explorer />
      </AppStoreProvider>,
    );
    const folder = await waitFor(() => host.querySelector<HTMLElement>('[data-path="/w/grande"]'));
    const start = performance.now();
    folder.click();
    await waitFor(() => host.querySelectorAll(".tree-row").length >= count + 2 || null);
    const elapsed = performance.now() - start;
    root.unmount();
    return elapsed;
  },
};

/** Polls `read` until it gives a value; fails after 10 s instead of spinning for ever. */
async function waitFor<T>(read: () => T | null): Promise<T> {
  const deadline = performance.now() + 10_000;
  while (performance.now() < deadline) {
    const value = read();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  throw new Error("the explorer never drew the folder's rows");
}

(window as unknown as { bench: typeof bench }).bench = bench;
