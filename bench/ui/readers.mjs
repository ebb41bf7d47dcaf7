// Reader and tree figures in headless Chromium, side by side in one run on
// the same inputs: our CSV reader against Papa Parse on a 5 MB CSV, our xlsx
// reader against SheetJS to the first rendered table of a 1 000 x 100 sheet,
// and opening a folder of 1 000 entries in the explorer. Prints medians.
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
  const xlsx = makeXlsx(1000, 100);
  writeFileSync(join(outDir, "data.csv"), csv);
  writeFileSync(join(outDir, "data.xlsx"), xlsx);
  const site = await serveDir(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(site.url);
    await page.waitForFunction(() => window.bench !== undefined);

    console.log(
      `inputs: CSV ${(csv.length / 1048576).toFixed(1)} MB, xlsx 1000 x 100 (${(xlsx.length / 1024).toFixed(0)} KB)`,
    );

    const figures = {};
    const run = async (name, fn) => {
      const times = [];
      let result;
      for (let i = 0; i < RUNS; i++) {
        [times[i], result] = await page.evaluate((f) => window.bench[f](), fn);
      }
      figures[name] = median(times);
      return result;
    };
    if (process.env.STAGES) {
      console.log(await page.evaluate(() => window.bench.xlsxStages()));
      return;
    }
    // Interleaved in one run, on the same inputs.
    const ourRows = await run("csv ours", "csvOurs");
    const papaRows = await run("csv Papa Parse (whole file)", "csvPapa");
    await run("csv Papa Parse (preview 1002 rows)", "csvPapaPreview");
    const ourCells = await run("xlsx ours to first table", "xlsxOurs");
    const sheetJsCells = await run("xlsx SheetJS to first table", "xlsxSheetJs");
    const openTimes = [];
    for (let i = 0; i < RUNS; i++)
      openTimes.push(await page.evaluate(() => window.bench.openFolder(1000)));
    figures["tree: open a folder of 1000 entries"] = median(openTimes);
    // last: laying out 100 000 cells is heavy enough to disturb the figures after it
    const wholeCells = await run("xlsx ours until every row is drawn", "xlsxOursWhole");

    for (const [name, value] of Object.entries(figures))
      console.log(`${name.padEnd(40)} ${ms(value)}`);
    console.log(`rows read: ours ${ourRows} (stops past the limit), Papa Parse ${papaRows}`);
    console.log(
      `cells in the first drawn table: ours ${ourCells}, SheetJS ${sheetJsCells}; all rows: ${wholeCells}`,
    );
    const csvRatio = figures["csv Papa Parse (whole file)"] / figures["csv ours"];
    const xlsxRatio = figures["xlsx SheetJS to first table"] / figures["xlsx ours to first table"];
    console.log(`csv: ours is ${csvRatio.toFixed(1)}x Papa Parse (target >= 1)`);
    console.log(`xlsx: ours is ${xlsxRatio.toFixed(1)}x SheetJS to the first table (target >= 2)`);
    console.log(`tree: ${ms(figures["tree: open a folder of 1000 entries"])} (target < 50 ms)`);
  } finally {
    await browser.close();
    await site.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

await main();
