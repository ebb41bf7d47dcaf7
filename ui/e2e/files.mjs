// The explorer and the file viewer in real Chromium against a real local
// worker: the tree, a focus path, a new folder, every kind of file, search
// in a file and zooming an image. The worker only accepts the app's own
// origins, so the page is served as http://localhost:1420.
// Run after building zavo-worker: node ui/e2e/files.mjs
// (ZAVO_WORKER_BIN points at another build of the worker.)
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { fileHelpers, makeWorkFolder } from "./filesSupport.mjs";
import { check, launchChromium, repoDir, serveDir, sleep, until } from "./support.mjs";

const PAGE_PORT = 1420;
const artifacts = join(repoDir, "artifacts");

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// ---------------------------------------------------------------- work folder

// ---------------------------------------------------------------- worker

async function startWorker() {
  const bin = process.env.ZAVO_WORKER_BIN ?? join(repoDir, "build/bin/zavo-worker/zavo-worker");
  if (!existsSync(bin)) {
    throw new Error(`zavo-worker not found at ${bin}: build it first or set ZAVO_WORKER_BIN`);
  }
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "zavo-files-data-"));
  // the secret the desktop program would hand it; the page gets it in its address
  const token = randomBytes(32).toString("hex");
  const auth = { Authorization: `Bearer ${token}` };
  const child = spawn(bin, ["--port", String(port), "--data-dir", dataDir], {
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, ZAVO_WORKER_TOKEN: token },
  });
  const url = `http://127.0.0.1:${port}`;
  await until(
    () =>
      fetch(`${url}/canal/pastas`, { method: "GET", headers: auth }).then(
        () => true,
        () => false,
      ),
    (up) => up,
    "worker listening",
  );
  return {
    url,
    token,
    authorize: (folder) =>
      fetch(`${url}/canal/pastas`, {
        method: "POST",
        headers: { "Content-Type": "application/json", ...auth },
        body: JSON.stringify({ pastas: [folder] }),
      }).then((r) => check(r.ok, `authorising the folder: ${r.status}`)),
    stop: () => {
      child.kill("SIGKILL");
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

async function buildPage(workerUrl) {
  const outDir = mkdtempSync(join(tmpdir(), "zavo-files-page-"));
  await build({
    configFile: false,
    root: join(repoDir, "ui/e2e/files"),
    logLevel: "warn",
    plugins: [react()],
    define: {
      "import.meta.env.VITE_ZAVO_WORKER_BASE_URL": JSON.stringify(workerUrl),
      // No cloud service here: its calls fail at once and are ignored.
      "import.meta.env.VITE_ZAVO_CLOUD_BASE_URL": JSON.stringify("http://127.0.0.1:9"),
    },
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
  });
  return { dir: outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

function servePage(dir) {
  return serveDir(dir).then(async (first) => {
    // serveDir picks a free port; the worker wants the app's own address.
    await first.close();
    const { createServer: createHttp } = await import("node:http");
    const { createReadStream, statSync } = await import("node:fs");
    const { extname, normalize } = await import("node:path");
    const types = {
      ".html": "text/html; charset=utf-8",
      ".js": "text/javascript",
      ".css": "text/css",
      ".ttf": "font/ttf",
    };
    const server = createHttp((req, res) => {
      let file = normalize(join(dir, decodeURIComponent(req.url.split("?")[0])));
      if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory())
        file = join(dir, "index.html");
      res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
      createReadStream(file).pipe(res);
    });
    await new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(PAGE_PORT, "127.0.0.1", resolve);
    });
    return {
      url: `http://localhost:${PAGE_PORT}/`,
      close: () => new Promise((r) => server.close(r)),
    };
  });
}

// ---------------------------------------------------------------- page helpers

function tests(page, work) {
  const h = fileHelpers(page, work, "files");
  return {
    async "outside the host the folder choice asks for a typed path; cancelling changes nothing"() {
      const asked = new Promise((resolve) =>
        page.once("dialog", async (dialog) => {
          resolve([dialog.type(), dialog.message()]);
          await dialog.dismiss();
        }),
      );
      await page.locator('[title="Abrir pasta (trocar escopo)"]').click();
      const [type, message] = await asked;
      check(type === "prompt", type);
      check(message === "Caminho da pasta de trabalho (dev, sem diálogo nativo):", message);
      await sleep(200);
      const root = await page.evaluate(() => window.zavo.store.getState().scope?.root_path);
      check(root === work, `scope moved to ${root}`);
    },

    async "the tree lists the work folder and opens the way to a focus path"() {
      await until(
        () => h.row(h.at("notas.md")).count(),
        (n) => n === 1,
        "root listing",
      );
      const rootLabel = await h.text(".tree-row.root");
      check(rootLabel === work.split("/").at(-1), rootLabel);
      check((await h.row(h.at("Clientes/2024")).count()) === 0, "2024 shown before the focus");
      const target = h.at("Clientes/2024/nota.txt");
      await page.evaluate((p) => window.zavo.store.getState().setFocusPath(p), target);
      await until(
        () =>
          h
            .row(target)
            .getAttribute("class")
            .catch(() => ""),
        (c) => c?.includes("highlighted"),
        "focus path highlighted",
      );
      check(
        (await page.evaluate(() => window.zavo.store.getState().focusPath)) === null,
        "focus kept",
      );
      check(
        (await h.row(h.at("Clientes")).getAttribute("aria-expanded")) === "true",
        "Clientes closed",
      );
      await h.shot("tree");
    },

    async "a new folder is created in the selected folder and revealed in the tree"() {
      await h.row(h.at("Clientes")).click(); // selects (and closes) it
      await page.locator('[title="Nova pasta dentro da pasta selecionada"]').click();
      const parentLine = await h.text(".new-folder-parent");
      check(parentLine === `Será criada em: ${h.at("Clientes")}`, parentLine);
      const field = page.locator('input[placeholder="Nome da pasta"]');
      check(await field.evaluate((el) => el === document.activeElement), "name field not focused");
      await field.fill("Contratos 2025");
      await field.press("Enter");
      const created = h.at("Clientes/Contratos 2025");
      await until(
        () =>
          h
            .row(created)
            .getAttribute("class")
            .catch(() => ""),
        (c) => c?.includes("highlighted"),
        "new folder highlighted",
      );
      check(existsSync(created), "folder not on disk");
      check((await page.locator(".new-folder").count()) === 0, "dialog still open");
    },

    async "Markdown: single line breaks become paragraphs, lists stay lists"() {
      await h.openFile("notas.md", "markdown");
      const view = await until(
        () =>
          page
            .locator(".markdown-view")
            .evaluate((el) => ({
              paragraphs: [...el.querySelectorAll("p")].map((p) => p.textContent),
              items: el.querySelectorAll("li").length,
              heading: el.querySelector("h1")?.textContent,
            }))
            .catch(() => null),
        (v) => v !== null,
        "markdown rendered",
      );
      check(view.paragraphs.join("|") === "Primeira linha.|Segunda linha.", JSON.stringify(view));
      check(view.items === 2 && view.heading === "Notas", JSON.stringify(view));
      const tabs = await page.evaluate(() =>
        window.zavo.store.getState().fileTabs.map((t) => t.name),
      );
      check(tabs.includes("notas.md"), `tabs ${tabs}`);
    },

    async "CSV of 5000 rows: the header and 1000 rows, a sticky header and the note"() {
      await h.openFile("dados.csv", "tables");
      const table = await page.locator(".table-view").evaluate((el) => ({
        header: [...el.querySelectorAll("th[aria-colindex]")].map((th) => th.textContent),
        rows: Number(el.querySelector("table").getAttribute("aria-rowcount")) - 1,
        sticky: getComputedStyle(el.querySelector("th")).position,
      }));
      // rows are drawn as they come into view
      table.last = await h.tableCell(1001, 2);
      check(table.header.join() === "id,nome" && table.rows === 1000, JSON.stringify(table));
      check(table.last === "nome 1000" && table.sticky === "sticky", JSON.stringify(table));
      const note = await h.text(".table-note");
      check(note === "Mostrando as primeiras 1000 linhas. Abra na pasta para ver tudo.", note);
      await page.locator(".table-view").evaluate((el) => (el.scrollTop = 4000));
      await h.shot("csv");
    },

    async "xlsx: sheet buttons switch sheets; columns land in place"() {
      await h.openFile("planilha.xlsx", "tables");
      const names = await page.locator(".sheet-tabs button").allTextContents();
      check(names.join() === "Clientes,Resumo", names.join());
      const widths = {
        columns: Number(await page.locator(".table-view table").getAttribute("aria-colcount")),
        bool: await h.tableCell(2, 2),
        // columns are drawn as they come into view
        az: await h.tableCell(1, 52),
      };
      check(widths.columns === 100 && widths.az === "coluna AZ", JSON.stringify(widths));
      check(widths.bool === "VERDADEIRO", JSON.stringify(widths));
      await page.locator(".sheet-tabs button", { hasText: "Resumo" }).click();
      const header = await page.locator(".table-view thead").textContent();
      check(header === "Total2", header);
    },

    async "a 1000 x 100 sheet scrolls end to end by keys and wheel; its last cells show, select, copy and are found"() {
      await h.openFile("largo.csv", "tables");
      const view = page.locator(".table-view");
      const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      /** Whether the cell is drawn and wholly inside the view, below the sticky header. */
      const inView = (row, column) =>
        view.evaluate(
          (el, [r, c]) => {
            const cell = el.querySelector(`tr[aria-rowindex="${r}"] > [aria-colindex="${c}"]`);
            if (!cell) return false;
            const box = cell.getBoundingClientRect();
            const frame = el.getBoundingClientRect();
            const header = el.querySelector("thead").getBoundingClientRect().bottom;
            return (
              box.top >= header - 1 &&
              box.bottom <= frame.bottom + 1 &&
              box.left >= frame.left - 1 &&
              box.right <= frame.right + 1
            );
          },
          [row, column],
        );
      /** Waits (at most 60 frames) until the view's scroll position holds still for two frames. */
      const settle = async () => {
        let last = "";
        for (let i = 0, still = 0; i < 60 && still < 2; i++) {
          await frame();
          const now = await view.evaluate((el) => `${el.scrollTop},${el.scrollLeft}`);
          still = now === last ? still + 1 : 0;
          last = now;
        }
        return last;
      };
      /** Steps until the view reaches its bottom (or right) end; how many it took. */
      const scrollAll = async (step, across = false) => {
        for (let i = 0; i < 300; i++) {
          const end = await view.evaluate(
            (el, x) =>
              x
                ? el.scrollLeft + el.clientWidth >= el.scrollWidth - 1
                : el.scrollTop + el.clientHeight >= el.scrollHeight - 1,
            across,
          );
          if (end) return i;
          await step();
          await frame();
        }
        return 300;
      };
      check(
        (await h.text(".table-note")) ===
          "Mostrando as primeiras 1000 linhas. Abra na pasta para ver tudo.",
        "no row-limit note",
      );

      // keys: Page Down to the last row, then the arrow to the last column
      await page.locator('.table-view [aria-rowindex="2"] > [aria-colindex="1"]').click();
      const pages = await scrollAll(() => page.keyboard.press("PageDown"));
      check(pages > 20 && pages < 300, `${pages} pages down`);
      check(await inView(1001, 1), "last row not shown after Page Down");
      await scrollAll(() => page.keyboard.press("ArrowRight"), true);
      check(await inView(1001, 100), "last cell not shown after the arrow keys");
      check((await h.tableCell(1001, 100)) === "l1000c100", "last cell's text");

      // the wheel, back to the start and down and across again
      await page.keyboard.press("Home");
      await view.evaluate((el) => (el.scrollLeft = 0));
      await frame();
      check(await inView(2, 1), "first row not shown after Home");
      const box = await view.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await scrollAll(() => page.mouse.wheel(0, 600));
      await scrollAll(() => page.mouse.wheel(600, 0), true);
      check(await inView(1001, 100), "last cell not shown after the wheel");
      check(await inView(1000, 99), "the cell before the last not shown after the wheel");

      // header and body columns keep one width, and short texts fit whole
      const columns = await view.evaluate((el) => {
        const th = el.querySelector('thead [aria-colindex="99"]').getBoundingClientRect();
        const td = el.querySelector('[aria-rowindex="1001"] > [aria-colindex="99"]');
        const box = td.getBoundingClientRect();
        return {
          same: th.left === box.left && th.width === box.width,
          fits: td.scrollWidth <= td.clientWidth,
        };
      });
      check(columns.same && columns.fits, JSON.stringify(columns));

      // a selection from a cell near the top to the last one, scrolling between
      // the two clicks, copies every row between them
      await page.keyboard.press("Home");
      await view.evaluate((el) => (el.scrollLeft = 0));
      await frame();
      const start = await page.locator('[aria-rowindex="3"] > [aria-colindex="1"]').boundingBox();
      await page.mouse.click(start.x + 1, start.y + start.height / 2);
      await scrollAll(() => page.keyboard.press("End"));
      await view.evaluate((el) => (el.scrollLeft = el.scrollWidth));
      await frame();
      const last = await page
        .locator('[aria-rowindex="1001"] > [aria-colindex="100"]')
        .boundingBox();
      await page.keyboard.down("Shift");
      await page.mouse.click(last.x + last.width - 2, last.y + last.height / 2);
      await page.keyboard.up("Shift");
      const copied = await page.evaluate(async () => {
        const text = new Promise((resolve) =>
          document.addEventListener("copy", (e) => resolve(e.clipboardData.getData("text/plain")), {
            once: true,
          }),
        );
        document.execCommand("copy");
        return text;
      });
      const lines = copied.split("\n");
      check(lines.length === 999, `${lines.length} rows copied: ${copied.slice(0, 80)}`);
      check(
        lines[0].split("\t").length === 100 && lines[0].startsWith("l2c1\t"),
        lines[0].slice(0, 40),
      );
      check(lines[500].split("\t")[50] === "l502c51", lines[500].slice(0, 40));
      check(lines[998].endsWith("\tl1000c100"), lines[998].slice(-40));

      // Ctrl+F finds a cell near the end that was never drawn, shows and selects it
      await page.keyboard.press("Home");
      await view.evaluate((el) => (el.scrollLeft = 0));
      check((await settle()) === "0,0", "the view did not go back to its start");
      await page.keyboard.press("Control+F");
      const field = page.locator('input[placeholder="Buscar no arquivo…"]');
      await field.fill("L999C97");
      await field.press("Enter");
      const position = await settle();
      const found = await page.evaluate(() => window.getSelection().toString());
      check(found === "l999c97", `selected ${found}`);
      check(await inView(1000, 97), `the found cell is not in view (scrolled to ${position})`);

      // found again right after Home: the found cell stays in view while the
      // key's smooth scroll is still gliding towards the top
      await view.focus();
      await scrollAll(() => page.keyboard.press("End"));
      await page.keyboard.press("Home");
      await field.press("Enter");
      await frame();
      check(await inView(1000, 97), "the found cell is not in view after Home");
      await page.waitForTimeout(500);
      check(await inView(1000, 97), "the found cell left the view after Home");
      await field.press("Escape");
    },

    async "docx: headings, bold and italic runs, list items and tables"() {
      await h.openFile("documento.docx", "document");
      const doc = await page.locator(".document-view").evaluate((el) => ({
        h1: [...el.querySelectorAll("h1")].map((x) => x.textContent),
        h2: el.querySelector("h2")?.innerHTML,
        strong: [...el.querySelectorAll("strong")].map((x) => x.textContent),
        em: [...el.querySelectorAll("em")].map((x) => x.textContent),
        items: [...el.querySelectorAll("[data-list-item]")].map((x) => x.textContent),
        cells: el.querySelectorAll("td").length,
      }));
      check(doc.h1.join("|") === "Relatório de Clientes|Resumo", JSON.stringify(doc));
      check(doc.h2 === "Detalhes sem negrito", JSON.stringify(doc));
      check(
        doc.strong.join() === "negrito,ambos" && doc.em.join() === "itálico,ambos",
        JSON.stringify(doc),
      );
      check(
        doc.items.join("|") === "• primeiro item|• segundo item" && doc.cells === 3,
        JSON.stringify(doc),
      );
      await h.shot("docx");
    },

    async "docx: paragraphs in Word's List Bullet and List Number styles are list items"() {
      await h.openFile("listas.docx", "document");
      const doc = await page.locator(".document-view").evaluate((el) => ({
        items: [...el.querySelectorAll("[data-list-item]")].map((x) => x.textContent),
        plain: [...el.querySelectorAll("p:not([data-list-item])")].map((x) => x.textContent),
      }));
      check(
        doc.items.join("|") === "• arroz|• feijão|• integral|• medir|• cortar",
        JSON.stringify(doc),
      );
      check(doc.plain.join("|") === "Compras da semana:|Passos:|Fim.", JSON.stringify(doc));
      await h.shot("docx-style-lists");
    },

    async "PDF opens in an embedded frame from an object address"() {
      await h.openFile("relatorio.pdf", "pdf");
      const frame = await page
        .locator("iframe.pdf-view")
        .evaluate((el) => ({ src: el.src, title: el.title }));
      check(
        frame.src.startsWith("blob:") && frame.title === "relatorio.pdf",
        JSON.stringify(frame),
      );
      const type = await page.evaluate(
        async (src) => (await fetch(src)).headers.get("content-type"),
        frame.src,
      );
      check(type === "application/pdf", type);
    },

    async "plain text comes from the worker's preview; a binary file has no preview"() {
      await h.openFile("leia.txt", "text");
      const text = await h.text("pre.text-view");
      check(text === readFileSync(h.at("leia.txt"), "utf8"), text);
      await h.openFile("programa.bin", "none");
      const message = await h.text(".viewer-notice p");
      check(message === "Sem visualização para este tipo de arquivo.", message);
    },

    async "a 6 MB Markdown file is refused before any byte is fetched"() {
      const fetched = [];
      const onRequest = (r) => r.url().includes("grande.md") && fetched.push(r.url());
      page.on("request", onRequest);
      await page.evaluate(
        (file) => window.zavo.store.getState().setPreview({ kind: "file", file }),
        { path: h.at("grande.md"), name: "grande.md", size: 6 * 1048576 },
      );
      await until(
        () => page.locator(".file-viewer").getAttribute("data-view"),
        (v) => v === "tooLarge",
        "too large",
      );
      const message = await h.text(".viewer-notice p");
      check(
        message === "Arquivo grande demais para visualizar aqui (limite de 5 MB). Abra na pasta.",
        message,
      );
      page.off("request", onRequest);
      check(fetched.length === 0, `fetched ${fetched}`);
    },

    async "Ctrl+F searches the file without regard to case and wraps around"() {
      await h.openFile("leia.txt", "text");
      await page.locator(".text-view").click();
      await page.keyboard.press("Control+F");
      const field = page.locator('input[placeholder="Buscar no arquivo…"]');
      await until(
        () => field.evaluate((el) => el === document.activeElement).catch(() => false),
        (f) => f,
        "field focused",
      );
      await field.fill("zavo");
      const where = () =>
        page.evaluate(() => {
          const sel = window.getSelection();
          const pre = document.querySelector("pre.text-view");
          const range = document.createRange();
          range.setStart(pre, 0);
          range.setEnd(sel.anchorNode, sel.anchorOffset);
          return [sel.toString(), range.toString().length];
        });
      const seen = [];
      for (let i = 0; i < 4; i++) {
        await field.press("Enter");
        seen.push((await where()).join("@"));
      }
      check(seen.join() === "Zavo@0,zavo@20,ZAVO@40,Zavo@0", seen.join());
      await field.press("Shift+Enter");
      check((await where()).join("@") === "ZAVO@40", "previous does not wrap backwards");
      await field.fill("inexistente");
      await field.press("Enter");
      check((await h.text(".search-none")) === "sem resultado", "no 'sem resultado'");
      await field.fill("inexistentes");
      check(
        (await page.locator(".search-none").count()) === 0,
        "'sem resultado' kept after typing",
      );
      await field.press("Escape");
      check((await page.locator(".search-bar").count()) === 0, "bar still open");
    },

    async "an image zooms with Ctrl + wheel in 10 % steps between 40 % and 400 %"() {
      await h.openFile("foto.png", "image");
      const img = page.locator("img.image-view");
      await until(
        () => img.evaluate((el) => el.complete && el.naturalWidth),
        (w) => w === 320,
        "image loaded",
      );
      check((await img.getAttribute("draggable")) === "false", "image draggable");
      // The image shrinks as it zooms out: keep the pointer over it.
      const wheel = async (deltaY) => {
        const box = await img.boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.wheel(0, deltaY);
      };
      const percent = () => page.locator('[title="Tamanho original"]').textContent();
      await page.keyboard.down("Control");
      await wheel(-100);
      await until(percent, (p) => p === "110%", "one step in");
      const pageZoom = await page.evaluate(() => window.visualViewport.scale);
      for (let i = 0; i < 20; i++) await wheel(-100);
      await until(percent, (p) => p === "400%", "upper bound");
      check(
        (await page.locator(".zoom-container").getAttribute("class")).includes("pan-ready"),
        "no grab hand",
      );
      await h.shot("image-zoomed");
      for (let i = 0; i < 30; i++) await wheel(100);
      await until(percent, (p) => p === "40%", "lower bound");
      await page.keyboard.up("Control");
      check(pageZoom === 1, `page zoomed to ${pageZoom}`);
      await page.locator('[title="Tamanho original"]').click();
      check((await percent()) === "100%", "reset");
    },
  };
}

// ---------------------------------------------------------------- runner

async function main() {
  mkdirSync(artifacts, { recursive: true });
  const work = makeWorkFolder("zavo-files-", { pdf: true, styledLists: true });
  const worker = await startWorker();
  const built = await buildPage(worker.url);
  const site = await servePage(built.dir);
  const browser = await launchChromium();
  let failures = 0;
  try {
    await worker.authorize(work);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const pageErrors = [];
    context.on("weberror", (error) => pageErrors.push(String(error.error())));
    const page = await context.newPage();
    const address = new URL(site.url);
    address.hash = `zavo-worker-token=${worker.token}`;
    await page.goto(address.href);
    await page.waitForFunction(() => window.zavo !== undefined);
    await page.evaluate((root) => {
      window.zavo.setChannelMode(true, root);
      window.zavo.store.setState({
        scope: { root_path: root, allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      });
    }, work);
    for (const [name, test] of Object.entries(tests(page, work))) {
      const started = Date.now();
      try {
        await test();
        check(pageErrors.length === 0, `uncaught in the page: ${pageErrors.splice(0).join(" | ")}`);
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (err) {
        failures++;
        console.log(`FAIL ${name}\n     ${err.stack ?? err}`);
      }
    }
  } finally {
    await browser.close();
    await site.close();
    built.remove();
    worker.stop();
    rmSync(work, { recursive: true, force: true });
  }
  console.log(failures ? `files e2e: ${failures} failed` : "files e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
