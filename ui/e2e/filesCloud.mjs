// The explorer and the file viewer in real Chromium against the real cloud
// service with no local worker linked: the app lists, creates and reads the
// work folder's files through the service's own /api/fs and saves the scope
// with POST /api/scope. The user signs in, types the work folder's path (no
// desktop host, so no folder picker), opens the way to a nested new folder,
// opens each kind of file, searches in one and moves the scope to a new
// folder. The app is built with a worker address nobody listens on, so the
// channel never comes up. Screenshots go to artifacts/.
// Needs the zavo-cloud executable: node ui/e2e/filesCloud.mjs [path/to/zavo-cloud]
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { APP_ORIGIN, buildApp, findCloud, serveApp, startCloud } from "./cloudSupport.mjs";
import { fileHelpers, makeWorkFolder } from "./filesSupport.mjs";
import { check, launchChromium, repoDir, until } from "./support.mjs";
import { cloudClient, settle } from "./taskSupport.mjs";

const NO_WORKER = "http://127.0.0.1:9";
const artifacts = join(repoDir, "artifacts");

function tests(ctx) {
  const { page, work, api, requests } = ctx;
  const h = fileHelpers(page, work, "files-cloud");
  const fsCalls = (kind) =>
    requests.filter((u) => u.startsWith(`${api.url}/api/fs/${kind}`)).map(decodeURIComponent);

  return {
    async "signing in opens the workbench with no work folder"() {
      await page.goto(APP_ORIGIN);
      await page.waitForFunction(
        () => document.querySelector(".root-view")?.getAttribute("data-state") === "signed-out",
      );
      await page.getByLabel("Email", { exact: true }).fill(ctx.email);
      await page.getByLabel("Senha", { exact: true }).fill(ctx.password);
      await page.getByRole("button", { name: "Entrar", exact: true }).click();
      await page.waitForFunction(
        () => document.querySelector(".root-view")?.getAttribute("data-state") === "workbench",
      );
      const badge = await h.text(".scope-badge");
      check(badge.trim() === "Nenhuma pasta de trabalho selecionada", badge);
      check(
        (await h.text(".explorer-empty")).includes('Clique em "Abrir pasta" para escolher'),
        "no hint to choose a folder",
      );
      await h.shot("no-folder");
    },

    async "the typed-path prompt: cancelling changes nothing, a path becomes the scope"() {
      const dismissed = new Promise((resolve) =>
        page.once("dialog", async (dialog) => {
          resolve([dialog.type(), dialog.message()]);
          await dialog.dismiss();
        }),
      );
      await page.locator('[title="Abrir pasta (trocar escopo)"]').click();
      const [type, message] = await dismissed;
      check(type === "prompt", type);
      check(message === "Caminho da pasta de trabalho (dev, sem diálogo nativo):", message);
      // the choice ends after the prompt; a scope saved by mistake would show here
      const before = await api.get("/api/scope");
      check(before.root_path === null, `scope set to ${before.root_path} on cancel`);

      page.once("dialog", (dialog) => dialog.accept(work));
      await page.locator('[title="Abrir pasta (trocar escopo)"]').click();
      await until(
        () => api.get("/api/scope"),
        (s) => s.root_path === work,
        "the service holds the work folder",
      );
      await until(
        () => h.row(h.at("notas.md")).count(),
        (n) => n === 1,
        "root listing",
      );
      const names = await page.locator(".explorer-tree .tree-name").allTextContents();
      check(names[0] === work.split("/").at(-1), `root row ${names[0]}`);
      // the service sorts folders first, then names without regard to case
      check(
        names.slice(1).join() ===
          "Clientes,dados.csv,documento.docx,foto.png,grande.md,largo.csv,leia.txt,notas.md,planilha.xlsx,programa.bin",
        names.join(),
      );
      check((await h.text(".scope-path")) === `Escopo: ${work}`, "scope badge");
      check(
        fsCalls("list").some((u) => u.endsWith(`path=${work}`)),
        `the root was not listed by the service: ${fsCalls("list")}`,
      );
    },

    async "a folder outside the server's folders is refused with its reason; nothing changes"() {
      page.once("dialog", (dialog) => dialog.accept("/usr"));
      await page.locator('[title="Abrir pasta (trocar escopo)"]').click();
      const line = page.locator(".chat-error");
      await line.waitFor();
      const said = await line.textContent();
      check(said === "Caminho fora das pastas liberadas neste servidor: /usr.", said);
      check((await api.get("/api/scope")).root_path === work, "the service moved the scope");
      check((await h.text(".scope-path")) === `Escopo: ${work}`, "the scope badge moved");
      check((await h.row(h.at("notas.md")).count()) === 1, "the tree lost the work folder");
      await h.shot("refused-folder");
    },

    async "a new folder deep in the tree: the tree reopens the way to it"() {
      await h.row(h.at("Clientes")).click();
      await until(
        () => h.row(h.at("Clientes/2024")).count(),
        (n) => n === 1,
        "Clientes listed",
      );
      await h.row(h.at("Clientes/2024")).click();
      await page.locator('[title="Nova pasta dentro da pasta selecionada"]').click();
      const parentLine = await h.text(".new-folder-parent");
      check(parentLine === `Será criada em: ${h.at("Clientes/2024")}`, parentLine);
      const field = page.locator('input[placeholder="Nome da pasta"]');
      check(await field.evaluate((el) => el === document.activeElement), "name field not focused");
      check(!(await page.getByRole("checkbox").isChecked()), "scope switch set on opening");
      await field.fill("  Contratos 2025 ");
      await h.shot("new-folder");
      await field.press("Enter");
      const created = h.at("Clientes/2024/Contratos 2025");
      await until(
        () => h.rowClass(created),
        (c) => c?.includes("highlighted"),
        "new folder highlighted",
      );
      check(existsSync(created), "folder not on disk");
      check((await page.locator(".new-folder").count()) === 0, "dialog still open");
      for (const folder of ["Clientes", "Clientes/2024"]) {
        const expanded = await h.row(h.at(folder)).getAttribute("aria-expanded");
        check(expanded === "true", `${folder} not opened on the way`);
      }
      check((await api.get("/api/scope")).root_path === work, "scope moved without the switch");
      const made = requests.filter((u) => u === `${api.url}/api/fs/mkdir`);
      check(made.length === 1, `mkdir requests ${made}`);
      await h.shot("tree");
    },

    async "Markdown, CSV, xlsx and docx are read from the service's bytes"() {
      await h.openFile("notas.md", "markdown");
      const md = await page.locator(".markdown-view").evaluate((el) => ({
        paragraphs: [...el.querySelectorAll("p")].map((p) => p.textContent),
        items: el.querySelectorAll("li").length,
        heading: el.querySelector("h1")?.textContent,
      }));
      check(md.paragraphs.join("|") === "Primeira linha.|Segunda linha.", JSON.stringify(md));
      check(md.items === 2 && md.heading === "Notas", JSON.stringify(md));

      await h.openFile("dados.csv", "tables");
      const csv = await page.locator(".table-view").evaluate((el) => ({
        header: [...el.querySelectorAll("th[aria-colindex]")].map((th) => th.textContent).join(),
        rows: el.querySelector("table").getAttribute("aria-rowcount"),
        sticky: getComputedStyle(el.querySelector("th")).position,
      }));
      check(csv.rows === "1001", `${csv.rows} rows`);
      // rows are drawn as they come into view
      csv.last = await h.tableCell(1001, 2);
      check(csv.header === "id,nome" && csv.last === "nome 1000", JSON.stringify(csv));
      check(csv.sticky === "sticky", csv.sticky);
      const note = await h.text(".table-note");
      check(note === "Mostrando as primeiras 1000 linhas. Abra na pasta para ver tudo.", note);
      await page.locator(".table-view").evaluate((el) => (el.scrollTop = 4000));
      await h.shot("csv");

      await h.openFile("planilha.xlsx", "tables");
      const names = await page.locator(".sheet-tabs button").allTextContents();
      check(names.join() === "Clientes,Resumo", names.join());
      const sheet = {
        columns: Number(await page.locator(".table-view table").getAttribute("aria-colcount")),
        bool: await h.tableCell(2, 2),
        // columns are drawn as they come into view
        az: await h.tableCell(1, 52),
      };
      check(sheet.columns === 100 && sheet.az === "coluna AZ", JSON.stringify(sheet));
      check(sheet.bool === "VERDADEIRO", JSON.stringify(sheet));
      await page.locator(".sheet-tabs button", { hasText: "Resumo" }).click();
      const header = await page.locator(".table-view thead").textContent();
      check(header === "Total2", header);

      await h.openFile("documento.docx", "document");
      const doc = await page.locator(".document-view").evaluate((el) => ({
        h1: [...el.querySelectorAll("h1")].map((x) => x.textContent).join("|"),
        strong: [...el.querySelectorAll("strong")].map((x) => x.textContent).join(),
        items: [...el.querySelectorAll("[data-list-item]")].map((x) => x.textContent).join("|"),
        cells: el.querySelectorAll("td").length,
      }));
      check(doc.h1 === "Relatório de Clientes|Resumo", JSON.stringify(doc));
      check(doc.strong === "negrito,ambos" && doc.cells === 3, JSON.stringify(doc));
      check(doc.items === "• primeiro item|• segundo item", JSON.stringify(doc));
      await h.shot("docx");

      for (const name of ["notas.md", "dados.csv", "planilha.xlsx", "documento.docx"]) {
        check(
          fsCalls("raw").some((u) => u.endsWith(`path=${h.at(name)}`)),
          `${name} not fetched from the service`,
        );
      }
      const tabs = await page.locator(".tab[title] .tab-name").allTextContents();
      check(tabs.join() === "notas.md,dados.csv,planilha.xlsx,documento.docx", `tabs ${tabs}`);
    },

    async "an image from the service's bytes; text and binaries through its preview"() {
      await h.openFile("foto.png", "image");
      const img = page.locator("img.image-view");
      await until(
        () => img.evaluate((el) => el.complete && el.naturalWidth),
        (w) => w === 320,
        "image loaded",
      );
      check((await img.getAttribute("src")).startsWith("blob:"), "image not from an object");
      await h.shot("image");

      await h.openFile("leia.txt", "text");
      const text = await h.text("pre.text-view");
      check(text === "Zavo lê arquivos.\nO zavo mostra.\nfim do ZAVO\n", text);
      await h.openFile("programa.bin", "none");
      const message = await h.text(".viewer-notice p");
      check(message === "Sem visualização para este tipo de arquivo.", message);
      check(
        fsCalls("preview").some((u) => u.endsWith(`path=${h.at("leia.txt")}`)),
        "the text preview did not come from the service",
      );
    },

    async "a 6 MB Markdown file is refused before any byte is fetched"() {
      await h.openFile("grande.md", "tooLarge");
      const message = await h.text(".viewer-notice p");
      check(
        message === "Arquivo grande demais para visualizar aqui (limite de 5 MB). Abra na pasta.",
        message,
      );
      const fetched = requests.filter((u) => decodeURIComponent(u).includes("grande.md"));
      check(fetched.length === 0, `fetched ${fetched}`);
      check(
        await page.getByRole("button", { name: "Abrir na pasta" }).isVisible(),
        "no Abrir na pasta",
      );
      await h.shot("too-large");
    },

    async "Ctrl+F finds text in a document, wraps around, and says when nothing matches"() {
      await h.openFile("documento.docx", "document");
      await page.locator(".document-view").click();
      await page.keyboard.press("Control+F");
      const field = page.locator('input[placeholder="Buscar no arquivo…"]');
      await until(
        () => field.evaluate((el) => el === document.activeElement).catch(() => false),
        Boolean,
        "field focused",
      );
      await field.fill("ITEM");
      const selected = () => page.evaluate(() => window.getSelection().toString());
      const holder = () =>
        page.evaluate(() => window.getSelection().anchorNode?.parentElement?.textContent);
      const seen = [];
      for (let i = 0; i < 3; i++) {
        await field.press("Enter");
        seen.push(`${await selected()}@${await holder()}`);
      }
      check(
        seen.join("|") === "item@• primeiro item|item@• segundo item|item@• primeiro item",
        seen.join("|"),
      );
      await h.shot("search");
      await field.fill("inexistente");
      await field.press("Enter");
      check((await h.text(".search-none")) === "sem resultado", "no 'sem resultado'");
      await field.press("Escape");
      check((await page.locator(".search-bar").count()) === 0, "bar still open");
    },

    async "a new folder with the scope switch becomes the work folder"() {
      await h.row(work).click(); // the root as the selected folder
      await page.locator('[title="Nova pasta dentro da pasta selecionada"]').click();
      check((await h.text(".new-folder-parent")) === `Será criada em: ${work}`, "parent line");
      await page.locator('input[placeholder="Nome da pasta"]').fill("Projeto Novo");
      await page.getByRole("checkbox").check();
      await page.getByRole("button", { name: "Criar", exact: true }).click();
      const created = h.at("Projeto Novo");
      await until(
        () => api.get("/api/scope"),
        (s) => s.root_path === created,
        "the service holds the new folder as the scope",
      );
      await until(
        () => h.text(".scope-path"),
        (t) => t === `Escopo: ${created}`,
        "scope badge follows",
      );
      await until(
        () =>
          page
            .locator(".tree-row.root .tree-name")
            .textContent({ timeout: 1000 })
            .catch(() => ""),
        (t) => t === "Projeto Novo",
        "the tree shows the new work folder",
      );
      check(existsSync(created), "folder not on disk");
      check((await h.row(h.at("notas.md")).count()) === 0, "the old folder's files still shown");
      await h.shot("new-scope");
    },
  };
}

async function main() {
  mkdirSync(artifacts, { recursive: true });
  const cloudBin = findCloud();
  if (!cloudBin) throw new Error("zavo-cloud not found: build it or set ZAVO_CLOUD_BIN");
  const stops = [];
  let failures = 0;
  try {
    const work = makeWorkFolder("zavo-files-cloud-");
    stops.push(async () => rmSync(work, { recursive: true, force: true }));
    const cloudData = mkdtempSync(join(tmpdir(), "zavo-files-cloud-data-"));
    stops.push(async () => rmSync(cloudData, { recursive: true, force: true }));
    const cloud = await startCloud(cloudBin, cloudData);
    stops.push(() => cloud.stop());

    const api = cloudClient(cloud.url);
    const email = `ana.${Date.now()}@exemplo.com`;
    const password = "senha-forte-1";
    await api.signUp(email, password);

    const appDir = await buildApp(cloud.url, NO_WORKER);
    stops.push(async () => rmSync(appDir, { recursive: true, force: true }));
    const app = await serveApp(appDir);
    stops.push(() => app.close());
    const browser = await launchChromium();
    stops.push(() => browser.close());

    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(15_000);
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));

    const ctx = { page, work, api, email, password, requests };
    for (const [name, test] of Object.entries(tests(ctx))) {
      const started = Date.now();
      try {
        await test();
        check(pageErrors.length === 0, `uncaught in the page: ${pageErrors.splice(0).join(" | ")}`);
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (err) {
        failures++;
        console.log(`FAIL ${name}\n     ${err.stack ?? err}`);
        // the flows build on each other: a broken step makes the rest noise
        break;
      }
    }
    // channel mode stayed off: no file operation ever went to a worker
    const toWorker = requests.filter((u) => u.startsWith(NO_WORKER) && /\/local\//.test(u));
    if (toWorker.length) {
      failures++;
      console.log(`FAIL file operations sent to a worker: ${toWorker.join(" ")}`);
    }
  } finally {
    for (const stop of stops.reverse()) await settle(stop());
  }
  console.log(failures ? `files cloud e2e: ${failures} failed` : "files cloud e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
