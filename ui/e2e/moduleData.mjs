// The data and spreadsheet modules at work end to end in real Chromium: the
// real cloud service runs the agent engine on a scripted model that makes the
// calls a competent model makes for each ready-made request, the real local
// worker reads the sheets (made with LibreOffice) and writes the results, and
// the user approves. The result is checked on disk and in the browser: the
// comparison names the changed cells, the inconsistencies come with their
// rows, the normalised workbook reads back with one date format, and the
// dashboard opens with its SVG charts and asks the network for nothing,
// directly and in the app's file viewer.
// Run after building zavo-cloud and zavo-worker: node ui/e2e/moduleData.mjs
// (ZAVO_E2E_ONLY picks scenarios by name).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { done, taskStatus, pendingOf, approve, toldIn, runModuleSuite } from "./moduleSupport.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask, lastToolResult } from "./tasksPage.mjs";

// ---------------------------------------------------------------- fixtures

const ANTES = [
  "Código;Produto;Quantidade;Valor",
  "101;Parafuso;10;1,50",
  "102;Porca;20;0,80",
  "103;Arruela;30;0,25",
  "104;Bucha;40;0,60",
];
const DEPOIS = [
  "Código;Produto;Quantidade;Valor;Fornecedor",
  "101;Parafuso;12;1,50;Aço Sul",
  "103;Arruela;30;0,30;Aço Sul",
  "104;Bucha;40;0,60;Fixa",
  "105;Prego;50;0,10;Fixa",
];
// Rows 2 to 12 of the sheet; the faults the check must find are named in the
// scenario.
const CADASTRO = [
  "Código;Cidade;Data;Valor",
  '1;São Paulo;"05/03/2024";"100,00"',
  '2;sao paulo;"06/03/2024";"110,50"',
  '3;Recife;"31/02/2024";"95,00"',
  '4;Recife;"2024-03-08";"105,00"',
  '5;São Paulo;"09/03/2024";"dez"',
  '5;Recife;"10/03/2024";"98,00"',
  '7;Recife;"11/03/2024";"102,00"',
  '8;São Paulo;"12/03/2024";"9.999,00"',
  '9;Recife;"13/03/2024";"101,00"',
  '10;São Paulo;"14/03/2024";"99,00"',
  '11;Recife;"15/03/2024";"103,50"',
];
// Column names and dates as people leave them: mixed formats, text dates.
const CLIENTES = [
  " NOME DO CLIENTE ;data_cadastro;VALOR_TOTAL",
  'Ana Souza;"05/03/2024";"1.234,56"',
  'Bia Lima;"2024-03-06";"10,5"',
  'Caio Reis;"7-3-2024";"300"',
  'Duda Alves;"08.03.2024";"2,25"',
];
const VENDAS = [
  "data,regiao,produto,valor",
  "2024-01-05,Sul,Parafuso,120.50",
  "2024-01-18,Norte,Porca,80",
  "2024-02-02,Sul,Arruela,45.25",
  "2024-02-20,Nordeste,Parafuso,200",
  "2024-03-03,Norte,Bucha,60",
  "2024-03-15,Sul,Parafuso,150",
  "2024-03-28,Nordeste,Porca,95",
];

const FILES = { "vendas.csv": VENDAS.join("\n") + "\n" };

/**
 * Spreadsheets made as users make them: CSV typed in LibreOffice and saved
 * as .xlsx (Brazilian locale; quoted fields stay text, as imported sheets
 * often hold dates and amounts).
 */
function makeWorkbooks(dir) {
  const staging = mkdtempSync(join(tmpdir(), "zavo-sheets-"));
  const sheets = { antes: ANTES, depois: DEPOIS, cadastro: CADASTRO, clientes: CLIENTES };
  for (const [name, lines] of Object.entries(sheets)) {
    writeFileSync(join(staging, `${name}.csv`), lines.join("\n") + "\n");
  }
  execFileSync(
    "soffice",
    [
      `-env:UserInstallation=${pathToFileURL(join(staging, "profile"))}`,
      "--headless",
      "--infilter=CSV:59,34,76,1,,1046,true,true",
      "--convert-to",
      "xlsx",
      "--outdir",
      dir,
      ...Object.keys(sheets).map((name) => join(staging, `${name}.csv`)),
    ],
    { stdio: "ignore", timeout: 120_000 },
  );
  for (const name of Object.keys(sheets)) {
    check(existsSync(join(dir, `${name}.xlsx`)), `LibreOffice made no ${name}.xlsx`);
  }
  return staging;
}

/** A workbook's first sheet as CSV rows, through LibreOffice. */
function sheetRows(path, staging) {
  const out = mkdtempSync(join(staging, "back-"));
  execFileSync(
    "soffice",
    [
      `-env:UserInstallation=${pathToFileURL(join(staging, "profile"))}`,
      "--headless",
      "--convert-to",
      "csv:Text - txt - csv (StarCalc):59,34,76,1",
      "--outdir",
      out,
      path,
    ],
    { stdio: "ignore", timeout: 120_000 },
  );
  const name = path
    .split("/")
    .at(-1)
    .replace(/\.xlsx$/, ".csv");
  return readFileSync(join(out, name), "utf8")
    .trim()
    .split("\n")
    .map((line) => line.split(";").map((cell) => cell.replace(/^"|"$/g, "")));
}

/** The rows of the Markdown table in a tool's answer, header first. */
function markdownRows(text) {
  return text
    .split("\n")
    .filter((line) => line.startsWith("| ") && !line.startsWith("| ---"))
    .map((line) =>
      line
        .slice(2, -2)
        .split(" | ")
        .map((cell) => cell.trim()),
    );
}

// ---------------------------------------------------------------- scenarios

function scenarios(bench, ui, staging) {
  const { model, page } = bench;
  const at = (...parts) => join(bench.work, ...parts);

  /** Starts a task of a module and returns its id. */
  const start = async (description, module_id) =>
    (await bench.api.post("/api/tasks", { description, module_id })).task_id;

  return {
    async "the work folder is chosen: the service and the worker hold it"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
    },

    async "data · Comparar duas planilhas: the changed cells by key, the report file after approval"() {
      const phrase = "Compare as planilhas antes.xlsx e depois.xlsx";
      model.push(
        ...[
          call("sheets_compare", { a: "antes.xlsx", b: "depois.xlsx" }),
          // the model delivers the tool's table as a workbook, as it read it
          {
            reply: (request) => {
              const rows = markdownRows(lastToolResult(request));
              return call("xlsx_generate", {
                path: "diferencas.xlsx",
                content: { sheet_name: "Diferenças", data: rows },
              });
            },
          },
          done("Duas linhas mudaram, uma saiu e uma entrou; a coluna Fornecedor é nova."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const id = await start(`${phrase} e aponte diferenças.`, "data");
      const report = await pendingOf(bench, id, "xlsx_generate");
      check(!existsSync(at("diferencas.xlsx")), "the report was written before the approval");
      const told = toldIn(model, phrase).find((t) => t.startsWith("A = antes.xlsx"));
      check(told, toldIn(model, phrase).join("\n---\n"));
      for (const line of [
        "linhas pareadas pela coluna-chave Código",
        "| 101 | alterada | 2 | 2 | Quantidade | 10 | 12 |",
        "| 103 | alterada | 4 | 3 | Valor | 0.25 | 0.3 |",
        "| 105 | linha nova | — | 5 | (linha inteira) | — | Código: 105; Produto: Prego",
        "| 102 | linha removida | 3 | — | (linha inteira) | Código: 102; Produto: Porca",
        "colunas só em B: Fornecedor",
        "1 linha(s) iguais",
      ]) {
        check(told.includes(line), `the comparison lacks «${line}»:\n${told}`);
      }
      // the comparison came from the tool, not from reading the two sheets
      const calls = model.requests
        .filter(forTask(phrase))
        .flatMap((r) => r.messages.filter((m) => m.role === "assistant"))
        .flatMap((m) => (m.tool_calls ?? []).map((c) => c.function.name));
      check(!calls.includes("doc_read") && !calls.includes("file_read"), calls.join());
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("chame sheets_compare"), "no guidance of the data module");
      await approve(bench, report);
      await taskStatus(bench, id, "done");
      const rows = sheetRows(at("diferencas.xlsx"), staging);
      check(
        rows[0].join("|") === "Código|Mudança|Linha A|Linha B|Coluna|Antes (A)|Depois (B)",
        rows[0].join("|"),
      );
      check(
        rows.some((r) => r.join("|") === "101|alterada|2|2|Quantidade|10|12"),
        rows.map((r) => r.join("|")).join("\n"),
      );
    },

    async "sheets · Detectar inconsistências: each fault with its row and column"() {
      const phrase = "Encontre inconsistências na planilha cadastro.xlsx.";
      model.push(
        ...[call("sheets_check", { path: "cadastro.xlsx" }), done("Nove inconsistências.")].map(
          (step) => ({ ...step, when: forTask(phrase) }),
        ),
      );
      const id = await start(phrase, "sheets");
      await taskStatus(bench, id, "done");
      const told = toldIn(model, phrase).find((t) => t.startsWith("cadastro.xlsx — "));
      check(told, toldIn(model, phrase).join("\n---\n"));
      const found = markdownRows(told)
        .slice(1)
        .map(([row, column, issue]) => `${row} ${column.split(" ")[0]} ${issue}`)
        .sort();
      const expected = [
        "3 B grafia diferente",
        "4 C data inválida",
        "5 C formato de data diferente",
        "6 D texto em coluna numérica",
        "7 A chave repetida",
        "9 D valor atípico",
      ].sort();
      check(found.join("\n") === expected.join("\n"), `found:\n${found.join("\n")}\n\n${told}`);
      check(
        told.includes("| 4 | C (Data) | data inválida | 31/02/2024 | esse dia não existe |"),
        told,
      );
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("chame sheets_check"), "no guidance of the sheets module");
      check((await bench.api.staged(id)).length === 0, "checking a sheet staged a change");
    },

    async "sheets · Normalizar planilha: a new workbook after approval, its dates in one format"() {
      const phrase = "Normalize a planilha clientes.xlsx";
      const original = readFileSync(at("clientes.xlsx"));
      model.push(
        ...[
          call("sheets_normalize", { path: "clientes.xlsx" }),
          done("Criei clientes_normalizada.xlsx; o original ficou como estava."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const id = await start(`${phrase}: padronize colunas e datas.`, "sheets");
      const change = await pendingOf(bench, id, "sheets_normalize");
      check(!existsSync(at("clientes_normalizada.xlsx")), "written before the approval");
      check(
        change.detail.params.path === at("clientes_normalizada.xlsx"),
        JSON.stringify(change.detail.params),
      );
      check(
        change.detail.params.resumo.some((line) => line.includes("4 datas gravadas como datas")),
        JSON.stringify(change.detail.params.resumo),
      );
      await approve(bench, change);
      await taskStatus(bench, id, "done");
      check(readFileSync(at("clientes.xlsx")).equals(original), "the original was changed");
      const rows = sheetRows(at("clientes_normalizada.xlsx"), staging);
      check(rows[0].join("|") === "Nome do cliente|Data cadastro|Valor total", rows[0].join("|"));
      const dates = rows.slice(1).map((r) => r[1]);
      check(
        dates.join() === "05/03/2024,06/03/2024,07/03/2024,08/03/2024",
        `dates read back: ${dates.join()}`,
      );
      // numbers now (text would have kept its "1.234,56"); LibreOffice writes
      // them back with its own point
      const values = rows.slice(1).map((r) => r[2]);
      check(values.join("|") === "1234.56|10.5|300|2.25", `values read back: ${values.join("|")}`);
      const told = toldIn(model, phrase).at(-1);
      check(told.includes("4 datas gravadas como datas no formato dd/mm/aaaa"), told);
    },

    async "data · Criar dashboard: the HTML opens with its SVG charts, offline, also in the viewer"() {
      const phrase = "Crie um dashboard com os dados de vendas.csv.";
      model.push(
        ...[
          call("sheets_check", { path: "vendas.csv" }),
          call("dashboard_generate", {
            path: "vendas.csv",
            title: "Vendas do trimestre",
            charts: [
              { type: "kpi", title: "Faturamento", y: "valor" },
              { type: "kpi", title: "Pedidos" },
              { type: "bar", title: "Vendas por região", x: "regiao", y: "valor" },
              { type: "line", title: "Vendas por mês", x: "data", y: "valor", period: "mes" },
              { type: "donut", title: "Pedidos por produto", x: "produto" },
              { type: "table", title: "Pedidos", limit: 10 },
            ],
          }),
          done("Dashboard criado em vendas_dashboard.html."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      // sent from the composer and approved on the review card, as a user does
      await ui.newChat();
      await ui.send(phrase);
      const card = ui.reviewCard();
      await card.getByText("Gerando dashboard").first().waitFor();
      await card.getByText("Dashboard com 6 elemento(s):", { exact: false }).waitFor();
      await card.getByText("- barras: Vendas por região", { exact: false }).waitFor();
      const file = at("vendas_dashboard.html");
      check(!existsSync(file), "the dashboard was written before the approval");
      await ui.shot("dashboard-card");
      await ui.decide("Aprovar");
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      await taskStatus(bench, id, "done");
      check(existsSync(file), "no dashboard on disk");

      // opened directly as a file: charts present, nothing asked of the network
      const direct = await page.context().newPage();
      const asked = [];
      direct.on("request", (r) => asked.push(r.url()));
      await direct.goto(pathToFileURL(file).href);
      check(asked.length === 1 && asked[0] === pathToFileURL(file).href, asked.join("\n"));
      check((await direct.locator("svg").count()) === 3, "three SVG charts");
      check((await direct.locator("script").count()) === 0, "a script in the dashboard");
      const bars = await direct
        .locator("svg.bar rect")
        .evaluateAll((rects) =>
          rects.map((r) => [r.dataset.label, Number(r.getAttribute("width"))]),
        );
      check(bars.map((b) => b[0]).join() === "Sul,Nordeste,Norte", JSON.stringify(bars));
      check(Math.abs(bars[2][1] / bars[0][1] - 140 / 315.75) < 0.01, JSON.stringify(bars));
      const kpi = await direct.locator(".kpi .number").allTextContents();
      check(kpi.join("|") === "750,75|7", kpi.join("|"));
      const months = await direct
        .locator("svg.line circle")
        .evaluateAll((dots) => dots.map((d) => d.dataset.label));
      check(months.join() === "jan/2024,fev/2024,mar/2024", months.join());
      await direct.close();

      // and in the app's file viewer, in its sandboxed frame
      const requests = [];
      const onRequest = (r) => {
        if (r.frame() !== page.mainFrame()) requests.push(r.url());
      };
      page.on("request", onRequest);
      await page.locator('[title="Atualizar"]').click();
      await page.locator(`[data-path="${file}"]`).click();
      await until(
        () =>
          page
            .locator(".file-viewer")
            .getAttribute("data-view", { timeout: 1000 })
            .catch(() => null),
        (v) => v === "html",
        "the dashboard shown as a page",
      );
      const frame = page.frameLocator("iframe.html-view");
      await frame.locator("svg.bar").waitFor();
      check((await frame.locator("svg").count()) === 3, "the viewer lacks the charts");
      check(
        (await page.locator("iframe.html-view").getAttribute("sandbox")) === "",
        "the frame may run scripts",
      );
      await ui.shot("dashboard-viewer");
      page.off("request", onRequest);
      check(requests.length === 0, `the frame asked for: ${requests.join(", ")}`);
    },
  };
}

// ---------------------------------------------------------------- runner

let staging;
await runModuleSuite("module data", {
  benchOptions: { files: FILES },
  scenariosOf: (bench, ui) => {
    staging = makeWorkbooks(bench.work);
    return scenarios(bench, ui, staging);
  },
  cleanUp: () => staging && rmSync(staging, { recursive: true, force: true }),
});
