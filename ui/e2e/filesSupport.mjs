// What the explorer and viewer suites share, whichever side serves the files
// (the local worker or the cloud service): the work folder with one file of
// every kind, and the page helpers that find rows and open files.
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { repoDir, until } from "./support.mjs";

const readersDir = join(repoDir, "ui/tasks/readers/fixtures");
const fixturesDir = join(repoDir, "ui/e2e/files/fixtures");
const artifacts = join(repoDir, "artifacts");

/**
 * A throw-away work folder; `pdf` adds a PDF report to the other kinds and
 * `styledLists` a document whose lists come only from Word's list styles.
 */
export function makeWorkFolder(prefix, { pdf = false, styledLists = false } = {}) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const put = (name, content) => writeFileSync(join(work, name), content);
  put("notas.md", "# Notas\n\nPrimeira linha.\nSegunda linha.\n\n- item um\n- item dois\n");
  const csv = ["id;nome"];
  for (let i = 1; i <= 5000; i++) csv.push(`${i};"nome ${i}"`);
  put("dados.csv", csv.join("\r\n"));
  // 1200 rows of 100 columns: past the row limit, wider than any window
  const wide = [Array.from({ length: 100 }, (_, c) => `coluna ${c + 1}`).join(";")];
  for (let r = 1; r <= 1200; r++)
    wide.push(Array.from({ length: 100 }, (_, c) => `l${r}c${c + 1}`).join(";"));
  put("largo.csv", wide.join("\r\n"));
  put("leia.txt", "Zavo lê arquivos.\nO zavo mostra.\nfim do ZAVO\n");
  put("programa.bin", Buffer.from([0, 1, 2, 3, 255, 254, 0, 0, 7]));
  put("grande.md", "a".repeat(6 * 1048576));
  copyFileSync(join(readersDir, "planilha.xlsx"), join(work, "planilha.xlsx"));
  copyFileSync(join(readersDir, "documento.docx"), join(work, "documento.docx"));
  if (pdf) copyFileSync(join(fixturesDir, "relatorio.pdf"), join(work, "relatorio.pdf"));
  if (styledLists) copyFileSync(join(readersDir, "listas.docx"), join(work, "listas.docx"));
  copyFileSync(join(fixturesDir, "foto.png"), join(work, "foto.png"));
  mkdirSync(join(work, "Clientes", "2024"), { recursive: true });
  writeFileSync(join(work, "Clientes", "2024", "nota.txt"), "nota de 2024");
  return work;
}

const rowSelector = (path) => `[data-path="${path.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"]`;

/** Page helpers; screenshots go to artifacts/ as `<shotPrefix>-<name>.png`. */
export function fileHelpers(page, work, shotPrefix) {
  const at = (name) => join(work, name);
  const row = (path) => page.locator(rowSelector(path));
  return {
    at,
    row,
    rowClass: (path) =>
      row(path)
        .getAttribute("class", { timeout: 1000 })
        .catch(() => ""),
    async openFile(name, view) {
      await row(at(name)).click();
      await until(
        () =>
          page
            .locator(".file-viewer")
            .getAttribute("data-view", { timeout: 1000 })
            .catch(() => null),
        (v) => v === view,
        `${name} shown as ${view}`,
      );
    },
    text: (selector) => page.locator(selector).first().textContent(),
    /**
     * The text of a table cell (row 1 is the header), scrolling the table's
     * view down and right until it is drawn; null when it never is.
     */
    async tableCell(row, column) {
      const cell = `.table-view tr[aria-rowindex="${row}"] > [aria-colindex="${column}"]`;
      for (let step = 0; step < 60; step++) {
        const found = await page.locator(cell).count();
        if (found) return page.locator(cell).textContent();
        await page.locator(".table-view").evaluate(
          (el, [r, c]) => {
            const table = el.querySelector("table");
            if (r > 1)
              el.scrollTop =
                ((r - 1) / Number(table.getAttribute("aria-rowcount"))) * el.scrollHeight;
            const drawn = [...el.querySelectorAll("thead [aria-colindex]")].map((th) =>
              Number(th.getAttribute("aria-colindex")),
            );
            if (Math.max(...drawn) < c) el.scrollLeft += el.clientWidth / 2;
            else if (Math.min(...drawn) > c) el.scrollLeft -= el.clientWidth / 2;
          },
          [row, column],
        );
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      }
      return null;
    },
    async shot(name) {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(artifacts, `${shotPrefix}-${name}.png`) });
    },
  };
}
