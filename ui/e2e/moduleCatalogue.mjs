// The catalogue's document requests end to end in real Chromium: the PDF
// toolkit (summary, every page's text, a scanned PDF recognised on the
// user's machine, the text exported to .txt), the comparison of two Word
// versions, a report filled from a template and a spreadsheet, and a free
// request that the general module splits with the catalogue and a delegated
// step. The real cloud service runs the agent engine on a scripted model
// that makes the calls a competent model makes; the real local worker holds
// the work folder and reads the documents (tesseract for the scan). The
// fixtures are made with LibreOffice, the scan by rasterising a page; every
// file is checked on disk after the approval, and absent before it.
// Run after building zavo-cloud and zavo-worker, with LibreOffice, poppler's
// pdftoppm and tesseract (Portuguese) installed:
// node ui/e2e/moduleCatalogue.mjs (ZAVO_E2E_ONLY picks scenarios by name).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  done,
  readText,
  taskStatus,
  pendingOf,
  approve,
  toldIn,
  runModuleSuite,
} from "./moduleSupport.mjs";
import { call, say } from "./scriptedModel.mjs";
import { check } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask, userTexts } from "./tasksPage.mjs";

const PAGES = [
  "Página um: a cooperativa recebeu 1.240 toneladas de café em 2024.",
  "Página dois: o custo médio de armazenagem foi de R$ 18,50 por saca.",
  "Página três: a diretoria propõe ampliar o armazém em 30%.",
];
const SCANNED = [
  "Relatório de Inspeção Elétrica",
  "O quadro geral apresenta disjuntores em bom estado.",
  "A resistência de aterramento medida foi de 8 ohms.",
];
const LAUDO = {
  cliente: "Padaria Bom Pão Ltda.",
  data: "15/03/2024",
  resistencia: "8",
  parecer: "Instalação conforme a NBR 5410",
};

const html = (body) => `<html><head><meta charset="utf-8"></head><body>${body}</body></html>\n`;
const paragraphs = (lines) => lines.map((l) => `<p>${l}</p>`).join("");
const CLAUSES = [
  "Cláusula 1. O prazo do contrato é de 12 meses.",
  "Cláusula 2. O valor mensal é de R$ 2.000,00.",
  "Cláusula 3. O foro é o da comarca de Campinas.",
];
const CLAUSES_V2 = [
  "Cláusula 1. O prazo do contrato é de 24 meses.",
  CLAUSES[1],
  CLAUSES[2],
  "Cláusula 4. O reajuste anual segue o IPCA.",
];

/** LibreOffice without the user's profile, converting `files` into `outdir`. */
function soffice(profile, format, outdir, files, options = []) {
  execFileSync(
    "soffice",
    [
      "--headless",
      `-env:UserInstallation=file://${profile}`,
      ...options,
      "--convert-to",
      format,
      "--outdir",
      outdir,
      ...files,
    ],
    { stdio: "ignore", timeout: 120_000 },
  );
}

/**
 * The documents a user has: a three-page PDF, the same kind of page scanned
 * (rendered to a picture and put back into a PDF, no text layer), two
 * versions of a contract, a report template with fields and its data in a
 * spreadsheet. Returns the work folder's files by name.
 */
function makeDocuments() {
  const dir = mkdtempSync(join(tmpdir(), "zavo-catalogue-fixtures-"));
  try {
    const profile = join(dir, "lo");
    const src = join(dir, "src");
    const out = join(dir, "out");
    mkdirSync(src);
    const sources = {
      "relatorio.html": html(
        `<h1>Relatório anual da cooperativa</h1><p>${PAGES[0]}</p>` +
          PAGES.slice(1)
            .map((p) => `<p style="page-break-before: always">${p}</p>`)
            .join(""),
      ),
      // a plain page, as a printed sheet that was scanned
      "vistoria.txt": `${SCANNED[0]}\n\n${SCANNED.slice(1).join("\n")}\n`,
      "contrato-v1.html": html(`<h1>Contrato de manutenção</h1>${paragraphs(CLAUSES)}`),
      "contrato-v2.html": html(`<h1>Contrato de manutenção</h1>${paragraphs(CLAUSES_V2)}`),
      "laudo-modelo.html": html(
        "<h1>Laudo de inspeção</h1>" +
          paragraphs([
            "Cliente: {{cliente}}",
            "Data da inspeção: {{data}}",
            "Resistência de aterramento: {{resistencia}} ohms",
            "Parecer: {{parecer}}",
          ]),
      ),
      "dados.csv": `campo,valor\n${Object.entries(LAUDO)
        .map(([k, v]) => `${k},${v}`)
        .join("\n")}\n`,
    };
    for (const [name, text] of Object.entries(sources)) writeFileSync(join(src, name), text);
    const at = (name) => join(src, name);
    soffice(profile, "pdf:writer_pdf_Export", out, [at("relatorio.html")]);
    soffice(profile, "pdf", out, [at("vistoria.txt")]);
    soffice(profile, "docx:MS Word 2007 XML", out, [
      at("contrato-v1.html"),
      at("contrato-v2.html"),
      at("laudo-modelo.html"),
    ]);
    // comma-separated, quoted with ", in UTF-8
    soffice(profile, "xlsx", out, [at("dados.csv")], ["--infilter=CSV:44,34,76"]);
    // the scan: the page as a picture, back into a PDF with no text in it
    execFileSync("pdftoppm", [
      "-r",
      "200",
      "-png",
      "-singlefile",
      join(out, "vistoria.pdf"),
      join(out, "escaneado"),
    ]);
    soffice(profile, "pdf", join(out, "scan"), [join(out, "escaneado.png")]);
    const scanned = readFileSync(join(out, "scan/escaneado.pdf"));
    const layer = execFileSync("pdftotext", [join(out, "scan/escaneado.pdf"), "-"]).toString();
    check(layer.trim() === "", `the scan still has a text layer: ${layer}`);
    return {
      "docs/relatorio.pdf": readFileSync(join(out, "relatorio.pdf")),
      "docs/escaneado.pdf": scanned,
      "versoes/contrato-v1.docx": readFileSync(join(out, "contrato-v1.docx")),
      "versoes/contrato-v2.docx": readFileSync(join(out, "contrato-v2.docx")),
      "laudo/laudo-modelo.docx": readFileSync(join(out, "laudo-modelo.docx")),
      "laudo/dados.xlsx": readFileSync(join(out, "dados.xlsx")),
      "contratos/limpeza.txt": "Contrato de limpeza. Vigência até 2025-02-10.\n",
      "contratos/seguranca.txt": "Contrato de segurança. Vigência até 2025-09-30.\n",
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The text of a .docx's body, as a reader of the file sees it. */
function docxText(path) {
  const script =
    "import re, sys, zipfile\n" +
    "xml = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()\n" +
    "print(re.sub(r'<[^>]+>', '', re.sub(r'</w:p>', '\\n', xml)))";
  return execFileSync("python3", ["-c", script, path]).toString();
}

/** Starts a task of `module` through the service, as the toolbox's request would. */
const startTask = async (bench, description, module) =>
  (await bench.api.post("/api/tasks", { description, module_id: module })).task_id;

// ---------------------------------------------------------------- scenarios

function scenarios(bench, ui) {
  const { model } = bench;
  const at = (...parts) => join(bench.work, ...parts);
  const script = (when, steps) => model.push(...steps.map((step) => ({ ...step, when })));

  return {
    async "the work folder is chosen: the service and the worker hold it"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
    },

    async "pdf · Exportar texto para TXT: the review card shows the export, the .txt appears on approval"() {
      const phrase = "Exporte o texto do PDF docs/relatorio.pdf para um arquivo .txt.";
      script(forTask(phrase), [
        call("pdf_export_txt", { path: "docs/relatorio.pdf", output: "docs/relatorio.txt" }),
        done("Texto das três páginas gravado em docs/relatorio.txt."),
      ]);
      await ui.newChat();
      await ui.send(phrase);
      const card = ui.reviewCard();
      await card.getByText("Exportando PDF").first().waitFor();
      await card.getByText("relatorio.txt", { exact: false }).first().waitFor();
      await card.getByText(PAGES[1], { exact: false }).first().waitFor();
      check(!existsSync(at("docs/relatorio.txt")), "the .txt was written before the approval");
      await ui.shot("pdf-export-card");
      await ui.decide("Aprovar");
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      await taskStatus(bench, id, "done");
      const text = readText(at("docs/relatorio.txt"));
      check(text !== null, "no .txt after the approval");
      check(text.startsWith("--- Página 1 ---\n"), `the file starts with: ${text.slice(0, 40)}`);
      let from = 0;
      for (const page of ["Relatório anual da cooperativa", ...PAGES]) {
        const where = text.indexOf(page, from);
        check(where >= from, `"${page}" missing or out of order in:\n${text}`);
        from = where + page.length;
      }
    },

    async "pdf · Resumir este PDF: the whole PDF is read and the summary is the task's answer"() {
      const phrase = "Resuma o PDF docs/relatorio.pdf em até 300 palavras.";
      const summary =
        "O relatório anual da cooperativa registra 1.240 toneladas de café recebidas em 2024, " +
        "custo médio de armazenagem de R$ 18,50 por saca (p. 2) e a proposta de ampliar o " +
        "armazém em 30% (p. 3).";
      script(forTask(phrase), [call("doc_read", { path: "docs/relatorio.pdf" }), done(summary)]);
      const id = await startTask(bench, phrase, "pdf");
      await taskStatus(bench, id, "done");
      const read = toldIn(model, forTask(phrase)).at(-1);
      for (const page of PAGES) check(read.includes(page), `the reading lacks "${page}":\n${read}`);
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("pdf_export_txt"), "no guidance of the pdf module");
      check(summary.split(/\s+/).length <= 300, "summary over 300 words");
      const chat = JSON.stringify(await bench.api.chat(id));
      check(chat.includes("1.240 toneladas de café"), "the summary is not in the task's chat");
      check((await bench.api.staged(id)).length === 0, "a summary changed files");
    },

    async "pdf · Extrair texto de todas as páginas: each page's text, in order, under its heading"() {
      const phrase = "Extraia o texto de todas as páginas do PDF docs/relatorio.pdf.";
      script(forTask(phrase), [
        call("doc_read", { path: "docs/relatorio.pdf", pagina: 1 }),
        done("O PDF tem três páginas; o texto de cada uma está acima."),
      ]);
      const id = await startTask(bench, phrase, "pdf");
      await taskStatus(bench, id, "done");
      const read = toldIn(model, forTask(phrase)).at(-1);
      let from = 0;
      PAGES.forEach((page, i) => {
        const heading = read.indexOf(`--- Página ${i + 1} ---`, from);
        const text = read.indexOf(page, heading);
        const next = read.indexOf(`--- Página ${i + 2} ---`);
        check(heading >= from && text > heading, `page ${i + 1} not under its heading:\n${read}`);
        check(next === -1 || text < next, `page ${i + 1}'s text under another heading`);
        from = text;
      });
      check(!read.includes("leia de novo"), `the reading stopped early:\n${read}`);
    },

    async "pdf · Reconhecer o texto de PDF escaneado: tesseract on the user's machine reads it, the text saved on approval"() {
      const phrase = "Reconheça o texto do PDF escaneado docs/escaneado.pdf.";
      script(forTask(phrase), [
        call("doc_read", { path: "docs/escaneado.pdf" }),
        call("pdf_export_txt", { path: "docs/escaneado.pdf", output: "docs/escaneado.txt" }),
        done("Texto reconhecido por OCR e gravado em docs/escaneado.txt."),
      ]);
      const id = await startTask(bench, phrase, "pdf");
      const change = await pendingOf(bench, id, "pdf_export_txt");
      const read = toldIn(model, forTask(phrase)).at(-1);
      check(read.includes("(texto reconhecido por OCR)"), `not recognised:\n${read}`);
      for (const line of SCANNED) check(read.includes(line), `OCR lacks "${line}":\n${read}`);
      check(!existsSync(at("docs/escaneado.txt")), "the .txt was written before the approval");
      await approve(bench, change);
      await taskStatus(bench, id, "done");
      const text = readText(at("docs/escaneado.txt"));
      for (const line of SCANNED) check(text?.includes(line), `the .txt lacks "${line}":\n${text}`);
    },

    async "pdf · a scanned page's figure goes to the vision model only after the user's word under protection"() {
      const phrase = "Descreva o desenho da página 1 de docs/escaneado.pdf.";
      const isFigureRead = (request) =>
        userTexts(request).some((t) => t.includes("Descreva em português cada figura"));
      await bench.api.post("/api/model-profiles", {
        label: "Visão nuvem",
        wire_format: "openai-compatible",
        base_url: model.url,
        model: model.model,
        supports_vision: true,
      });
      const vision = (await bench.api.get("/api/model-profiles")).find(
        (p) => p.label === "Visão nuvem",
      );
      await bench.api.request("PUT", "/api/vision-routing", {
        mode: "cloud",
        cloud_profile_id: vision.id,
      });
      script(forTask(phrase), [
        call("pdf_vision_describe", { path: "docs/escaneado.pdf", pagina: 1 }),
      ]);
      model.push({
        ...say("Uma folha de relatório com título e dois parágrafos; não há desenhos."),
        when: isFigureRead,
      });
      script(forTask(phrase), [done("A página 1 é um relatório impresso, sem desenhos.")]);
      await ui.newChat();
      await ui.send(phrase);
      const box = ui.questionBox();
      await box.getByText("Ele está numa pasta com proteção de dados").waitFor();
      check(!model.requests.some(isFigureRead), "the page left before the user's word");
      await ui.shot("pdf-figure-question");
      await box.getByRole("button", { name: "Enviar mesmo assim" }).click();
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      await taskStatus(bench, id, "done");
      const seen = model.requests.find(isFigureRead);
      check(JSON.stringify(seen.messages).includes("data:image/png;base64,"), "no page picture");
      const told = toldIn(model, forTask(phrase)).at(-1);
      check(
        told.startsWith("[PDF docs/escaneado.pdf, página 1, imagem lida na nuvem]\nUma folha"),
        told,
      );
    },

    async "compare · Comparar versões: the changed, added and kept clauses of two Word versions"() {
      const phrase =
        "Compare as versões versoes/contrato-v1.docx e versoes/contrato-v2.docx e liste as alterações.";
      script(forTask(phrase), [
        call("doc_compare", {
          path_a: "versoes/contrato-v1.docx",
          path_b: "versoes/contrato-v2.docx",
        }),
        done("Duas alterações: o prazo passou de 12 para 24 meses e entrou a cláusula 4 (IPCA)."),
      ]);
      const id = await startTask(bench, phrase, "compare");
      await taskStatus(bench, id, "done");
      const told = toldIn(model, forTask(phrase)).at(-1);
      check(told.startsWith("Diferenças de versoes/contrato-v1.docx (−)"), told);
      check(told.includes(`- ${CLAUSES[0]}`), told);
      check(told.includes(`+ ${CLAUSES_V2[0]}`), told);
      check(told.includes(`+ ${CLAUSES_V2[3]}`), told);
      // what did not change is not reported
      check(!told.includes(CLAUSES[1]) && !told.includes(CLAUSES[2]), told);
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("doc_compare"), "no guidance of the compare module");
    },

    async "forms · Preencher laudo a partir de dados: the template's fields from the spreadsheet, a new file on approval"() {
      const phrase = "Preencha o laudo laudo/laudo-modelo.docx com os dados de laudo/dados.xlsx.";
      const template = readFileSync(at("laudo/laudo-modelo.docx"));
      script(forTask(phrase), [
        call("docx_list_placeholders", { path: "laudo/laudo-modelo.docx" }),
        call("doc_read", { path: "laudo/dados.xlsx" }),
        call("docx_fill_template", {
          template: "laudo/laudo-modelo.docx",
          path: "laudo/laudo-preenchido.docx",
          values: LAUDO,
        }),
        call("artifact_validate", { path: "laudo/laudo-preenchido.docx" }),
        done("Laudo preenchido em laudo/laudo-preenchido.docx com os dados da planilha."),
      ]);
      const id = await startTask(bench, phrase, "forms");
      const fill = await pendingOf(bench, id, "docx_fill_template");
      const [fields, data] = toldIn(model, forTask(phrase)).slice(-2);
      for (const name of Object.keys(LAUDO)) {
        check(fields.includes(`"nome": "${name}"`), `field ${name} not listed:\n${fields}`);
      }
      for (const value of Object.values(LAUDO)) {
        check(data.includes(value), `the sheet's "${value}" not read:\n${data}`);
      }
      check(!existsSync(at("laudo/laudo-preenchido.docx")), "filled before the approval");
      await approve(bench, fill);
      await taskStatus(bench, id, "done");
      const text = docxText(at("laudo/laudo-preenchido.docx"));
      check(text.includes(`Cliente: ${LAUDO.cliente}`), text);
      check(text.includes(`Data da inspeção: ${LAUDO.data}`), text);
      check(text.includes(`Resistência de aterramento: ${LAUDO.resistencia} ohms`), text);
      check(text.includes(`Parecer: ${LAUDO.parecer}`), text);
      check(!text.includes("{{"), `a field left unfilled:\n${text}`);
      check(readFileSync(at("laudo/laudo-modelo.docx")).equals(template), "the template changed");
      const validated = toldIn(model, forTask(phrase)).at(-1);
      check(validated.includes("abre sem problemas"), validated);
    },

    async "general · Pedido livre: the catalogue is read, one step is delegated, its file lands on approval"() {
      const phrase =
        "Veja os contratos da pasta contratos e grave em vencimentos.md quais vencem antes de 2025-03-01.";
      const instructions =
        "Leia contratos/limpeza.txt e contratos/seguranca.txt e grave vencimentos.md com os " +
        "contratos cuja vigência termina antes de 2025-03-01.";
      const inStep = (request) =>
        userTexts(request).some((t) => t.startsWith("Etapa delegada:") && t.includes("limpeza"));
      const list = "# Vencimentos antes de 2025-03-01\n\n- Contrato de limpeza: 2025-02-10\n";
      script(forTask(phrase), [
        call("catalogo", {}),
        call("delegate_subagent", { instrucoes: instructions }),
      ]);
      script(inStep, [
        call("file_read", { path: "contratos/limpeza.txt" }),
        call("file_read", { path: "contratos/seguranca.txt" }),
        call("file_write", { path: "vencimentos.md", content: list }),
        say(
          "Li os dois contratos; só o de limpeza vence antes (2025-02-10). Gravei vencimentos.md.",
        ),
      ]);
      script(forTask(phrase), [done("Só o contrato de limpeza vence antes de 2025-03-01.")]);
      const id = await startTask(bench, phrase, "general");
      const write = await pendingOf(bench, id, "file_write");
      check(!existsSync(at("vencimentos.md")), "the step wrote before the approval");
      // the step saw only its instructions, not the lead's conversation
      const step = model.requests.find(inStep);
      check(step.messages.length === 2, JSON.stringify(step.messages.map((m) => m.role)));
      check(!userTexts(step).some((t) => t.includes(phrase)), "the step saw the lead's request");
      const stepTools = (step.tools ?? []).map((t) => t.function.name);
      check(
        !stepTools.includes("delegate_subagent") && !stepTools.includes("ask_user"),
        stepTools.join(),
      );
      await approve(bench, write);
      await taskStatus(bench, id, "done");
      check(readText(at("vencimentos.md")) === list, readText(at("vencimentos.md")));
      const catalogue = toldIn(model, forTask(phrase))[1];
      check(
        catalogue.includes("## forms — Preenchimento assistido de formulário/laudo") &&
          catalogue.includes('- Pedido livre: "<descreva o que você precisa'),
        catalogue,
      );
      const back = toldIn(model, forTask(phrase)).at(-1);
      check(back.startsWith("Resumo da etapa delegada ("), back);
      check(back.includes("1 alteração(ões) aprovada(s)"), back);
      check(back.includes("só o de limpeza vence antes (2025-02-10)"), back);
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("delegate_subagent"), "no guidance of the general module");
    },
  };
}

// ---------------------------------------------------------------- runner

await runModuleSuite("module catalogue", {
  benchOptions: { files: makeDocuments() },
  scenariosOf: scenarios,
});
