// Modules, procedures and the set-up assistant end to end in real Chromium,
// on the real cloud service, worker and agent engine with a scripted model:
// a module's template tags its task; a finished task's technique is captured
// as a procedure, edited, saved and run on a new request; the assistant is
// installed from a loopback download (progress shown mid-transfer) and
// answers through an Ollama-compatible server. Screenshots go to
// ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/modules.mjs
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startModelDownload, startOllamaChat } from "./assistantServers.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, taskPage } from "./tasksPage.mjs";

const ASSISTANT_REPLY = "Abra Configurações e escolha o provedor.";

/** A script as the capture asks for it: long, with its headings. */
const SCRIPT = [
  "# Resumo de PDF em 300 palavras",
  "## 1. Entradas",
  "- O PDF a resumir (OBRIGATÓRIA).",
  "## 2. Variáveis",
  "| {ARQUIVO} | entrada do usuário |",
  "## 3. Fase A",
  "Conte as páginas e extraia o texto de cada uma.",
  "## 4. Fase B",
  "Resuma seção a seção e junte. ".repeat(40),
  "## 6. Aceite",
  "O resumo tem no máximo 300 palavras. Marca: roteiro-das-curvas.",
].join("\n");

const isSystemWith = (text) => (request) =>
  (request?.messages ?? []).some((m) => m.role === "system" && String(m.content).includes(text));

function scenarios(bench, ui, servers) {
  const { page, model } = bench;
  const sidebar = (name) => page.getByRole("region", { name });
  const openView = async (label, region) => {
    if (!(await sidebar(region).isVisible()))
      await page.getByRole("button", { name: label }).click();
    await sidebar(region).waitFor();
  };
  const complete = (summary, text = "") =>
    call("task_complete", { summary, criticidade: "baixa", criticidade_motivo: "simples" }, text, {
      size: 400,
    });
  const tasksOfUser = () => bench.api.tasks();

  return {
    async "a module's template fills the composer and tags the task"() {
      await chooseWorkFolder(bench);
      await openView("Alternar Toolbox", "Toolbox");
      const pdf = sidebar("Toolbox").getByRole("article", { name: "PDF Toolkit" });
      await pdf.getByRole("button", { name: "Resumir este PDF" }).click();
      const box = ui.composer();
      await until(
        () => box.inputValue(),
        (v) => v.includes("<caminho.pdf>"),
        "the template text",
      );
      // The placeholder is selected once the composer has taken the focus,
      // a frame after the text arrives.
      await until(
        () => box.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd)),
        (selected) => selected === "<caminho.pdf>",
        "the placeholder selected",
      );
      await ui.shot("modules-toolbox-dark");
      await page.keyboard.type("relatorio.pdf");
      const phrase = "Resuma o PDF relatorio.pdf em até 300 palavras.";
      check((await box.inputValue()) === phrase, `composer: ${await box.inputValue()}`);
      model.push({ ...complete("Resumo pronto."), when: forTask(phrase) });
      const before = model.requests.length;
      await box.press("Enter");
      await ui.text("Tarefa concluída").waitFor({ timeout: 30_000 });
      const task = (await tasksOfUser()).find((t) => t.description === phrase);
      check(task?.module_id === "pdf", `task: ${JSON.stringify(task)}`);
      const asked = model.requests.slice(before).filter(forTask(phrase));
      check(
        asked.length > 0 && asked.every(isSystemWith("Módulo escolhido pelo usuário: pdf.")),
        "the module never reached the engine",
      );
    },

    async "a finished task is captured as a procedure, edited and saved"() {
      model.push({
        ...complete("Roteiro escrito.", SCRIPT),
        when: (r) => forTask("Gere um roteiro genérico e reutilizável")(r),
        holdBefore: "roteiro",
      });
      await page.getByRole("button", { name: "Salvar como Procedimento" }).click();
      await model.reached("roteiro");
      await ui
        .text("Escrevendo o roteiro — o diálogo para salvar abre sozinho quando ficar pronto.")
        .waitFor();
      model.release("roteiro");
      const dialog = page.getByRole("region", { name: "Salvar como Procedimento" });
      await dialog.waitFor({ timeout: 30_000 });
      const script = dialog.getByRole("textbox", { name: "Roteiro (Markdown)" });
      check((await script.inputValue()) === SCRIPT, "the dialog does not hold the agent's script");
      await dialog.getByRole("textbox", { name: "Nome do procedimento" }).fill("  Resumo de PDF  ");
      await script.press("Control+End");
      await script.pressSequentially("\nRevisado pela Ana.");
      await ui.shot("modules-capture-dark");
      await dialog.getByRole("button", { name: "Salvar" }).click();
      await dialog.waitFor({ state: "detached" });
      const [saved] = await bench.api.get("/api/procedures");
      check(saved?.name === "Resumo de PDF", `saved: ${JSON.stringify(saved)}`);
      check(saved.roteiro_md === `${SCRIPT}\nRevisado pela Ana.`, "the edit was not saved");
    },

    async "a saved procedure runs on a new request with its script"() {
      await ui.newChat();
      await openView("Alternar Procedimentos", "Procedimentos");
      const card = sidebar("Procedimentos").getByRole("article", { name: "Resumo de PDF" });
      await card.waitFor();
      await ui.shot("modules-procedures-dark");
      const phrase = "Executar procedimento: Resumo de PDF";
      model.push({ ...complete("Executado."), when: forTask(phrase) });
      const before = model.requests.length;
      const sent = page.waitForRequest(
        (r) => r.method() === "POST" && r.url() === `${bench.cloud.url}/api/tasks`,
      );
      await card.getByRole("button", { name: "Usar" }).click();
      const body = (await sent).postDataJSON();
      await ui.text("Tarefa concluída").waitFor({ timeout: 30_000 });
      const [saved] = await bench.api.get("/api/procedures");
      const task = (await tasksOfUser()).find((t) => t.description === phrase);
      check(task, "no task of the procedure");
      const asked = model.requests.slice(before).filter(forTask(phrase));
      check(
        asked.length > 0 && asked.every(isSystemWith("Revisado pela Ana.")),
        "the procedure's script never reached the engine",
      );
      check(
        body.procedure_id === saved.id && body.module_id === null && !body.continue_task_id,
        `sent: ${JSON.stringify(body)}`,
      );
      await page.getByRole("button", { name: "Alternar tema claro" }).click();
      await ui.shot("modules-procedures-light");
      await openView("Alternar Toolbox", "Toolbox");
      await sidebar("Toolbox").getByText("Procedimentos salvos").waitFor();
      await ui.shot("modules-toolbox-light");
      await page.getByRole("button", { name: "Alternar tema escuro" }).click();
    },

    async "the set-up assistant installs with progress and then chats"() {
      await openView("Alternar Assistente de Setup", "Assistente de Setup");
      const panel = sidebar("Assistente de Setup");
      await panel.locator(".setup-selo", { hasText: "não instalado" }).waitFor();
      await panel.getByRole("button", { name: "Instalar assistente local" }).click();
      await servers.download.halfway;
      await panel
        .locator(".setup-barra-legenda", { hasText: "(50%)" })
        .waitFor({ timeout: 20_000 });
      const caption = await panel.locator(".setup-barra-legenda").textContent();
      check(caption === "assistente-local.gguf — 3 MB de 6 MB (50%)", `caption: ${caption}`);
      await panel.getByRole("progressbar").waitFor();
      await panel.locator(".setup-selo", { hasText: "instalando" }).waitFor();
      await ui.shot("assistant-progress-dark");
      servers.download.release();
      await panel.locator(".setup-selo", { hasText: "pronto" }).waitFor({ timeout: 30_000 });
      await panel.getByText("Conversar com o assistente local").waitFor();
      const field = panel.getByRole("textbox", { name: "Pergunta ao assistente" });
      await field.fill("Como configuro minha chave?");
      await field.press("Enter");
      await panel.getByText(`Assistente: ${ASSISTANT_REPLY}`).waitFor({ timeout: 20_000 });
      const asked = servers.chat.requests.at(-1);
      check(
        asked?.messages?.some(
          (m) => m.role === "user" && m.content === "Como configuro minha chave?",
        ),
        `the chat server was asked ${JSON.stringify(asked)?.slice(0, 300)}`,
      );
      await ui.shot("assistant-chat-dark");
      await page.getByRole("button", { name: "Alternar tema claro" }).click();
      await ui.shot("assistant-chat-light");
      await page.getByRole("button", { name: "Alternar tema escuro" }).click();
    },
  };
}

async function main() {
  const shotsDir = process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-modules-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const servers = {
    download: await startModelDownload(),
    chat: await startOllamaChat(ASSISTANT_REPLY),
  };
  let bench;
  let failures = 0;
  try {
    bench = await startTaskBench({
      files: { "relatorio.pdf": "%PDF-1.4\n" },
      cloudConfig: {
        assistente: {
          fonte_url: servers.download.url,
          sha256: servers.download.sha256,
          base_url: servers.chat.url,
        },
      },
    });
    const ui = taskPage(bench.page, shotsDir);
    failures += await runScenarios(bench, scenarios(bench, ui, servers), { shoot: ui.shot });
  } finally {
    servers.download.release();
    await bench?.stop();
    await servers.download.close();
    await servers.chat.close();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `modules e2e: ${failures} failed` : "modules e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
