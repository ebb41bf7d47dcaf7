// Reader and tree figures in headless Chromium, side by side in one run on
// the same inputs and the same work: our CSV reader against Papa Parse on a
// 5 MB CSV and our xlsx reader against SheetJS on a 3 000 x 100 sheet, both
// stopped at the rows a table shows (Papa Parse's `preview`, SheetJS's
// `sheetRows`) and over the whole file, and opening a folder of 1 000
// entries in the explorer. Prints medians.
// Usage: node bench/ui/readers.mjs   (STAGES=1: where the xlsx time goes)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import * as XLSX from "xlsx";
import { launchChromium, repoDir, serveDir } from "../../ui/e2e/support.mjs";

const RUNS = 9;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

function makeCsv(bytes) {
  const lines = ["id;nome;cidade;valor;observacao"];
  let size = lines[0].length;
  for (let i = 1; size < bytes; i++) {
    const line = `${i};"Cliente ${i}";São Paulo;${(i * 1.37).toFixed(2)};"nota com ""aspas"" e ; separador"`;
    lines.push(line);
    size += line.length + 2;
  }
  return lines.join("\r\n");
}

function makeXlsx(rows, columns) {
  const data = [];
  for (let r = 0; r < rows; r++) {
    const row = [];
    for (let c = 0; c < columns; c++) row.push(c % 2 ? `texto ${r}-${c}` : r * columns + c);
    data.push(row);
  }
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(data), "Dados");
  return XLSX.write(book, { type: "buffer", bookType: "xlsx", bookSST: true });
}

async function main() {
  const outDir = mkdtempSync(join(tmpdir(), "zavo-bench-readers-"));
  await build({
    configFile: false,
    root: join(repoDir, "bench/ui/readers"),
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 8192 },
  });
  const csv = makeCsv(5 * 1048576);
  const xlsx = makeXlsx(3000, 100);
  writeFileSync(join(outDir, "data.csv"), csv);
  writeFileSync(join(outDir, "data.xlsx"), xlsx);
  const site = await serveDir(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    // A renderer that dies shows up as "Target page … has been closed" on the
    // next call; say so where it happens.
    page.on("crash", () => console.error("the bench page crashed (renderer out of memory?)"));
    page.on("pageerror", (err) => console.error(`page error: ${err.message}`));
    await page.goto(site.url);
    await page.waitForFunction(() => window.bench !== undefined);

    console.log(
      `inputs: CSV ${(csv.length / 1048576).toFixed(1)} MB, xlsx 3000 x 100 (${(xlsx.length / 1024).toFixed(0)} KB)`,
    );

    // Both sides of a pair take turns, so that a change in the machine's load
    // falls on both.
    const pair = async (ours, theirs) => {
      const times = [[], []];
      const results = [];
      for (let i = 0; i < RUNS; i++) {
        for (const [side, fn] of [ours, theirs].entries())
          [times[side][i], results[side]] = await page.evaluate((f) => window.bench[f](), fn);
      }
      return { ours: median(times[0]), theirs: median(times[1]), results };
    };
    if (process.env.STAGES) {
      console.log(await page.evaluate(() => window.bench.xlsxStages()));
      return;
    }
    // Interleaved in one run, on the same inputs: each pair does the same work.
    const pairs = [
      ["csv, first rows", "csvOurs", "Papa Parse (preview)", "csvPapaPreview", 1],
      ["csv, whole file", "csvOursWhole", "Papa Parse", "csvPapa", 1],
      ["xlsx, first rows", "xlsxOursRows", "SheetJS (sheetRows)", "xlsxSheetJsRows", 2],
      ["xlsx, whole sheet", "xlsxOursWhole", "SheetJS", "xlsxSheetJsWhole", 2],
      ["xlsx, to the first table", "xlsxOurs", "SheetJS", "xlsxSheetJs", 2],
    ];
    const lines = [];
    for (const [label, ours, theirName, theirs, target] of pairs) {
      const figure = await pair(ours, theirs);
      lines.push(
        `${label.padEnd(26)} ours ${ms(figure.ours).padStart(9)} (${figure.results[0]})  ` +
          `${theirName} ${ms(figure.theirs)} (${figure.results[1]})  ` +
          `ours is ${(figure.theirs / figure.ours).toFixed(1)}x as fast (target >= ${target})`,
      );
    }
    const openTimes = [];
    for (let i = 0; i < RUNS; i++)
      openTimes.push(await page.evaluate(() => window.bench.openFolder(1000)));
    console.log("(rows read, or cells in the first drawn table, in brackets)");
    for (const line of lines) console.log(line);
    console.log(`tree: open a folder of 1000 entries ${ms(median(openTimes))} (target < 50 ms)`);
  } finally {
    await browser.close();
    await site.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

await main();
