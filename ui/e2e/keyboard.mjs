// The core loop with the keyboard alone, in real Chromium on the real cloud
// service, worker and agent engine with a scripted model: no mouse event is
// sent, only keys. A user signs out from the account menu, signs up (reading
// the terms in their dialog), adds and activates a model profile, chooses the
// work folder, writes and sends tasks from the composer, approves, rejects,
// approves everything pending, answers a question, undoes an applied change,
// opens a file from the explorer and resizes the side bar. After each step
// the test checks where the focus is and that it can be seen.
// Run after building zavo-cloud and zavo-worker: node ui/e2e/keyboard.mjs
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { focused, focusIs, tabTo } from "./keyboardPage.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { cloudClient, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, taskPage } from "./tasksPage.mjs";

// the composer's accessible name
const COMPOSER = "Mensagem para o Zavo";

const FILES = {
  "notas.md": "# Notas\n\n- item\n",
  "rascunho.txt": "rascunho que deve ficar\n",
};

const done = (summary) =>
  call("task_complete", { summary, criticidade: "baixa", criticidade_motivo: "tarefa simples" });

const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);

function scenarios(bench, ui) {
  const { page, model } = bench;
  const at = (name) => join(bench.work, name);
  const email = `teclado.${Date.now()}@exemplo.com`;
  const password = "senha-forte-1";
  let api = null;
  const state = () =>
    page.evaluate(() => document.querySelector(".root-view")?.getAttribute("data-state"));
  const press = (key) => page.keyboard.press(key);
  const type = (text) => page.keyboard.type(text);

  /** Writes a task in the composer, reached with Tab, and sends it with Enter. */
  async function sendByKeyboard(phrase, ...steps) {
    model.push(...steps.map((step) => ({ ...step, when: forTask(phrase) })));
    await tabTo(page, "button", "Novo chat");
    await press("Enter");
    await tabTo(page, "textbox", COMPOSER);
    await type(phrase);
    await press("Enter");
    await ui.text(phrase).waitFor();
  }

  return {
    async "keyboard: sign out from the account menu"() {
      await tabTo(page, "button", "Conta");
      await press("Enter");
      // the menu takes the focus on its first item; the arrows walk it
      await focusIs(page, "menuitem", "Encerrar conta");
      await press("ArrowUp");
      await focusIs(page, "menuitem", "Sair da conta");
      const reloaded = page.waitForEvent("load");
      await press("Enter");
      await reloaded;
      await until(state, (s) => s === "signed-out", "the sign-in screen");
    },

    async "keyboard: sign up, reading the terms in their dialog"() {
      await tabTo(page, "tab", "Criar conta");
      await press("Enter");
      await page.getByLabel("Confirmar senha", { exact: true }).waitFor();
      await tabTo(page, "textbox", "Nome completo ou razão social");
      await type("Teresa Teclado");
      await press("Tab");
      await focusIs(page, "textbox", "CPF ou CNPJ");
      await type("12345678901");
      await tabTo(page, "textbox", "Email");
      await type(email);
      await tabTo(page, "textbox", "Senha (mínimo 8 caracteres)");
      await type(password);
      await tabTo(page, "textbox", "Confirmar senha");
      await type(password);

      // the terms dialog takes the focus, keeps it, and gives it back on Escape
      await tabTo(page, "button", "Termos de Uso e a Política de Privacidade");
      await press("Enter");
      const dialog = page.getByRole("dialog", { name: "Termos de Uso e Política de Privacidade" });
      await dialog.waitFor();
      const first = await focused(page);
      check(first.inDialog, `the terms dialog did not take the focus (${first.name})`);
      for (let i = 0; i < 4; i++) {
        await press("Tab");
        const now = await focused(page);
        check(now.inDialog, `Tab left the terms dialog for ${now.role} "${now.name}"`);
      }
      await press("Escape");
      await dialog.waitFor({ state: "detached" });
      await focusIs(page, "button", "Termos de Uso e a Política de Privacidade");

      await tabTo(page, "checkbox", /Li e aceito/);
      await press("Space");
      await tabTo(page, "button", "Criar conta");
      await press("Enter");
      await until(state, (s) => s === "workbench", "the workbench after signing up", 300);
      api = cloudClient(bench.cloud.url);
      await api.login(email, password);
    },

    async "keyboard: add and activate a model profile"() {
      await tabTo(page, "button", "Alternar Configurações");
      await press("Enter");
      await page.getByText("Nenhum perfil de modelo configurado ainda.").waitFor();
      await tabTo(page, "textbox", "Nome do perfil");
      await type("Perfil do teclado");
      await tabTo(page, "textbox", "URL do endpoint");
      await type(model.url);
      await tabTo(page, "textbox", "Modelo");
      await type(model.model);
      await tabTo(page, "button", "Adicionar");
      await press("Enter");
      await tabTo(page, "button", "Ativar este perfil");
      await press("Enter");
      await until(
        async () => {
          const [profile] = await api.get("/api/model-profiles");
          return profile && (await api.get("/api/status")).active_backend === profile.id;
        },
        Boolean,
        "the profile is active",
      );
    },

    async "keyboard: choose the work folder from the explorer"() {
      await tabTo(page, "button", "Alternar Explorador", { back: true });
      await press("Enter");
      await tabTo(page, "button", "Abrir pasta (trocar escopo)");
      page.once("dialog", (dialog) => dialog.accept(bench.work));
      await press("Enter");
      await until(
        () => api.get("/api/scope"),
        (s) => s.root_path === bench.work,
        "the service holds the work folder",
      );
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
    },

    async "keyboard: the composer is reached with Tab from the top of the page"() {
      await page.evaluate(() => document.activeElement?.blur());
      const presses = await tabTo(page, "textbox", COMPOSER, { max: 80 });
      console.log(`     Tab presses from the top to the composer: ${presses}`);
    },

    async "keyboard: send a task, read its activity, approve the change"() {
      await sendByKeyboard(
        "Escreva o relatório pelo teclado",
        call("file_write", { path: "relatorio.md", content: "# Relatório\n" }),
        done("Escrito."),
      );
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      // the activity is a log the screen reader follows, and a new change is announced
      await page
        .getByRole("log", { name: "Conversa" })
        .getByText("Aguardando sua aprovação")
        .waitFor();
      await until(
        () => page.locator("[data-announcer]").textContent(),
        (t) => t.includes("Nova mudança aguardando aprovação: Escrevendo arquivo."),
        "the new change announced",
      );
      await tabTo(page, "button", "Aprovar");
      await press("Enter");
      await until(
        () => readText(at("relatorio.md")),
        (t) => t === "# Relatório\n",
        "on disk",
      );
      await ui.text("Tarefa concluída").waitFor();
    },

    async "keyboard: reject a change"() {
      await sendByKeyboard(
        "Apague o rascunho pelo teclado",
        call("file_delete", { path: "rascunho.txt" }),
        done("Mantido."),
      );
      await ui.text("Revisar: Apagando arquivo").waitFor();
      await tabTo(page, "button", "Rejeitar");
      await press("Enter");
      await ui.text("Tarefa concluída").waitFor();
      check(existsSync(at("rascunho.txt")), "the rejected deletion happened");
    },

    async "keyboard: approve everything pending"() {
      await sendByKeyboard(
        "Crie clientes pelo teclado",
        call("file_write", { path: "clientes.txt", content: "c\n" }),
        done("Clientes."),
      );
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      await sendByKeyboard(
        "Crie fornecedores pelo teclado",
        call("file_write", { path: "fornecedores.txt", content: "f\n" }),
        done("Fornecedores."),
      );
      await ui.button("Aprovar tudo (2)").waitFor();
      await tabTo(page, "button", "Aprovar tudo (2)");
      await press("Enter");
      await until(
        () => [readText(at("clientes.txt")), readText(at("fornecedores.txt"))],
        ([a, b]) => a === "c\n" && b === "f\n",
        "both files on disk",
      );
    },

    async "keyboard: answer a question"() {
      await sendByKeyboard(
        "Organize as notas pelo teclado",
        call("ask_user", {
          question: "Qual trimestre devo usar?",
          options: ["1º trimestre", "2º trimestre"],
          allow_free_text: true,
        }),
        done("Organizadas."),
      );
      const box = ui.questionBox();
      await box.getByText("Qual trimestre devo usar?").waitFor();
      await tabTo(page, "button", "2º trimestre");
      await press("Enter");
      await tabTo(page, "textbox", "Resposta livre");
      await focusIs(page, "textbox", "Resposta livre");
      const asked = model.requests.length;
      await press("Enter");
      await box.waitFor({ state: "detached" });
      await model.waitRequests(asked + 1);
      await ui.text("Tarefa concluída").waitFor();
    },

    async "keyboard: undo an applied change"() {
      await sendByKeyboard(
        "Acrescente um item pelo teclado",
        call("file_edit", { path: "notas.md", old_text: "- item\n", new_text: "- item\n- novo\n" }),
        done("Acrescentado."),
      );
      await ui.text("Revisar: Editando arquivo").waitFor();
      await tabTo(page, "button", "Aprovar");
      await press("Enter");
      await until(
        () => readText(at("notas.md")),
        (t) => t?.includes("- novo"),
        "the edit",
      );
      await tabTo(page, "button", "Desfazer (undo)");
      await press("Enter");
      await until(
        () => readText(at("notas.md")),
        (t) => t === "# Notas\n\n- item\n",
        "the original notes back",
      );
    },

    async "keyboard: open a file from the explorer tree"() {
      const root = bench.work.split("/").at(-1);
      await tabTo(page, "treeitem", root, { back: true, max: 150 });
      for (let i = 0; i < 10; i++) {
        if ((await focused(page)).name === "notas.md") break;
        await press("ArrowDown");
      }
      await focusIs(page, "treeitem", "notas.md");
      await press("Enter");
      const tab = page.getByRole("tab", { name: "notas.md" });
      await tab.waitFor();
      check((await tab.getAttribute("aria-selected")) === "true", "the file's tab is not shown");
      await page.locator(".workspace-body").getByText("Notas").first().waitFor();
    },

    async "keyboard: the side bar's handle moves with the arrow keys"() {
      await tabTo(page, "separator", "Redimensionar barra lateral");
      const handle = page.getByRole("separator", { name: "Redimensionar barra lateral" });
      const before = Number(await handle.getAttribute("aria-valuenow"));
      await press("ArrowLeft");
      await press("ArrowLeft");
      const after = Number(await handle.getAttribute("aria-valuenow"));
      check(after === before - 20, `the side bar went from ${before} to ${after}`);
      const drawn = await page.locator(".sidebar").evaluate((el) => el.offsetWidth);
      check(Math.abs(drawn - after) <= 1, `the side bar is ${drawn} px wide, not ${after}`);
    },
  };
}

async function main() {
  const shotsDir =
    process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-keyboard-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({ profile: false, files: FILES });
  const ui = taskPage(bench.page, shotsDir);
  let failures = 0;
  try {
    failures += await runScenarios(bench, scenarios(bench, ui), { shoot: ui.shot });
  } finally {
    await bench.stop();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `keyboard e2e: ${failures} failed` : "keyboard e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
