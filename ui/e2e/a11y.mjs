// Accessibility in real Chromium: every screen a user reaches — the
// workbench, the settings, each kind of review card, the explorer and the
// viewer, analysis mode, the terminal, the account menu, the purchase and
// update dialogs, sign-in and sign-up — is scanned by axe-core against the
// WCAG 2.2 A and AA rules in both themes, on the real cloud service, worker
// and agent engine with a scripted model. A screen with any violation fails.
// Then the page is checked at 200 % zoom and with reduced motion, and the
// theme chosen before signing out must survive the sign-in screen.
// Screenshots of each screen in both themes go to ZAVO_E2E_SHOTS (default: a
// new temporary folder); ZAVO_A11Y_REPORT names a JSON file for every finding.
// Run after building zavo-cloud and zavo-worker: node ui/e2e/a11y.mjs
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, scanBothThemes, setTheme, THEMES } from "./axeScan.mjs";
import { findCloud, startCloud } from "./cloudSupport.mjs";
import { call, say } from "./scriptedModel.mjs";
import { focused, focusIs } from "./keyboardPage.mjs";
import { check, repoDir, until } from "./support.mjs";
import { appAddress, chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, taskPage } from "./tasksPage.mjs";
import { terminalPanel } from "./terminalPage.mjs";

const fixture = (name) => readFileSync(join(repoDir, "ui/e2e/files/fixtures", name));

const FILES = {
  "vendas/jan.csv": "mes;total\njan;10\nfev;20\n",
  "rascunho.txt": "rascunho\n",
  "leia.txt": "Leia antes de começar.\n",
  "notas.md": "# Notas\n\n- item\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
  "foto.png": fixture("foto.png"),
  "relatorio.pdf": fixture("relatorio.pdf"),
};

const done = (summary) =>
  call("task_complete", { summary, criticidade: "baixa", criticidade_motivo: "tarefa simples" });

const SUPPORT = "suporte@zavo.exemplo";

function scenarios(bench, ui, shotsDir, findings) {
  const { page, model } = bench;

  // a scenario goes on to its end after a violating screen, so the next one
  // starts from a settled task; it fails at the end with every finding
  let found = [];
  const failsOnFindings = (test) => async () => {
    found = [];
    await test();
    check(found.length === 0, found.join("\n     "));
  };

  /** Scans the page as shown and photographs it in both themes. */
  async function scan(screen, { exclude = [] } = {}) {
    await page.evaluate(() => document.fonts.ready);
    const shown = await page.evaluate(() => document.documentElement.dataset.theme ?? "dark");
    const seen = await scanBothThemes(page, exclude);
    findings[screen] = seen;
    const file = screen.replace(/[^a-z0-9]+/gi, "-").toLowerCase();
    for (const theme of THEMES) {
      await setTheme(page, theme);
      await page.screenshot({ path: join(shotsDir, `a11y-${file}-${theme}.png`) });
    }
    await setTheme(page, shown);
    const count = seen.dark.length + seen.light.length;
    if (count) found.push(`${screen}: ${count} violating elements:\n       ${describe(seen)}`);
  }

  /** Sends a task whose model script is `steps`, in a new chat. */
  async function task(phrase, ...steps) {
    model.push(...steps.map((step) => ({ ...step, when: forTask(phrase) })));
    await ui.newChat();
    await ui.send(phrase);
  }

  const explorerRow = (name) => page.locator(`.tree-row[data-path="${join(bench.work, name)}"]`);
  const settings = () => page.getByRole("region", { name: "Configurações" });
  const accountButton = () => page.getByRole("button", { name: "Conta", exact: true });

  const tests = {
    async "axe: the workbench without a folder"() {
      await page.getByText("Escolha uma pasta de trabalho").waitFor();
      await scan("workbench empty");
    },

    async "axe: every settings section"() {
      await page.getByRole("button", { name: "Alternar Configurações" }).click();
      await settings().waitFor();
      await settings().getByRole("region").first().waitFor();
      await scan("settings");
    },

    async "axe: toolbox and procedures"() {
      await page.getByRole("button", { name: "Alternar Toolbox" }).click();
      await page.locator(".sidebar").waitFor();
      await scan("toolbox");
      await page.getByRole("button", { name: "Alternar Procedimentos" }).click();
      await scan("procedures");
    },

    async "axe: the set-up assistant"() {
      await page.getByRole("button", { name: "Alternar Assistente de Setup" }).click();
      await scan("assistant");
    },

    async "axe: the workbench with a folder and the explorer"() {
      await page.getByRole("button", { name: "Alternar Explorador" }).click();
      await chooseWorkFolder(bench);
      await explorerRow("notas.md").waitFor();
      await scan("workbench with a folder");
    },

    async "axe: the composer with a draft"() {
      await ui.composer().fill("Um rascunho de tarefa");
      await scan("composer");
      await ui.composer().fill("");
    },

    async "axe: a running task with live activity"() {
      const phrase = "Resuma as vendas";
      await task(
        phrase,
        call("dir_list", { path: "vendas" }, "Vou listar a pasta de vendas agora.", {
          size: 6,
          holdAt: { after: 2, name: "no-meio" },
        }),
        done("Vendas resumidas."),
      );
      await model.reached("no-meio");
      await ui.text("Vou listar").waitFor();
      await scan("running task");
      model.release("no-meio");
      await ui.text("Tarefa concluída").waitFor();
      await scan("finished task with its summary");
    },

    async "axe: review card of a file write"() {
      await task(
        "Escreva o relatório",
        call("file_write", { path: "relatorio.md", content: "# Vendas\n\nTotal: 30\n" }),
        done("Escrito."),
      );
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      await scan("review write");
      await ui.decide("Aprovar");
      await ui.text("Tarefa concluída").waitFor();
    },

    async "axe: review card of an edit, then the applied change and its undo"() {
      await task(
        "Acrescente um item",
        call("file_edit", { path: "notas.md", old_text: "- item\n", new_text: "- item\n- novo\n" }),
        done("Acrescentado."),
      );
      await ui.text("Revisar: Editando arquivo").waitFor();
      await scan("review edit");
      await ui.decide("Aprovar");
      await ui.text("Tarefa concluída").waitFor();
      const applied = page.getByRole("region", { name: "Alterações aplicadas nesta tarefa" });
      await applied.getByText("aplicado", { exact: true }).waitFor();
      await scan("applied change");
      await applied.getByRole("button", { name: "Desfazer (undo)" }).click();
      await applied.getByText("desfeito", { exact: true }).waitFor();
    },

    async "axe: review card of a plan"() {
      await task(
        "Reorganize os contratos",
        call("propose_plan", { plan_text: "1. Ler os contratos\n2. Criar um índice" }),
        done("Índice criado."),
      );
      await ui.reviewCard().getByText("Plano proposto para aprovação:").waitFor();
      await scan("review plan");
      await ui.decide("Aprovar");
      await ui.text("Tarefa concluída").waitFor();
    },

    async "axe: review card of a terminal command"() {
      await task(
        "Conte as linhas",
        call("shell_execute", { script: "wc -l < notas.md", motivo: "contar linhas" }),
        done("Contado."),
      );
      await ui.reviewCard().getByText("terminal · sem undo").waitFor();
      await scan("review terminal command");
      await ui.decide("Rejeitar");
      await ui.text("Tarefa concluída").waitFor();
    },

    async "axe: a question"() {
      await task(
        "Organize as notas",
        call("ask_user", {
          question: "Qual **trimestre** devo usar?",
          options: ["1º trimestre", "2º trimestre"],
          allow_free_text: true,
        }),
        done("Organizadas."),
      );
      const box = ui.questionBox();
      await box.getByText("O Zavo parou e está esperando sua resposta").waitFor();
      await scan("question");
      await box.getByRole("button", { name: "2º trimestre" }).click();
      await box.getByPlaceholder("Resposta livre…").press("Enter");
      await ui.text("Tarefa concluída").waitFor();
    },

    async "axe: a request for a wider folder"() {
      await task(
        "Compare com o ano passado",
        call("request_scope_expansion", { path: bench.otherFolder, motivo: "ler o balanço" }),
        done("Comparado."),
      );
      const box = ui.questionBox();
      await box.getByText("ler o balanço").waitFor();
      await scan("question wider folder");
      await box.getByRole("button", { name: "Sim, autorizar" }).click();
      await ui.text("Tarefa concluída").waitFor();
    },

    async "axe: two pending changes and the batch bar"() {
      await task(
        "Crie o arquivo de clientes",
        call("file_write", { path: "clientes.txt", content: "c\n" }),
        done("Clientes."),
      );
      await ui.text("Revisar: Escrevendo arquivo").waitFor();
      await task(
        "Crie o arquivo de fornecedores",
        call("file_delete", { path: "rascunho.txt" }),
        done("Fornecedores."),
      );
      const all = ui.button("Aprovar tudo (2)");
      await all.waitFor();
      await scan("batch bar");
      await all.click();
      await ui.text("Revisar:").waitFor({ state: "detached" });
    },

    async "200 % zoom and reduced motion"() {
      await task(
        "Conte as notas devagar",
        call("dir_list", { path: "." }, "Vou contar as notas com calma.", {
          size: 6,
          holdAt: { after: 2, name: "devagar" },
        }),
        done("Contadas."),
      );
      await model.reached("devagar");
      const moving = () =>
        page.evaluate(
          () => document.getAnimations().filter((a) => a.playState === "running").length,
        );
      await until(moving, (n) => n > 0, "something moves while the task works");
      await page.emulateMedia({ reducedMotion: "reduce" });
      try {
        await until(moving, (n) => n === 0, "everything stands still with reduced motion");
        // the window's 1440 × 900 at 200 %: half as many CSS pixels
        await page.setViewportSize({ width: 720, height: 450 });
        const fits = await page.evaluate(() => ({
          wide: document.documentElement.scrollWidth,
          high: document.documentElement.scrollHeight,
          width: innerWidth,
          height: innerHeight,
        }));
        check(
          fits.wide <= fits.width && fits.high <= fits.height,
          `the page scrolls at 200 %: ${JSON.stringify(fits)}`,
        );
        for (const control of [
          ui.composer(),
          page.getByRole("button", { name: "Alternar Configurações" }),
          page.getByRole("button", { name: "Alternar tema claro" }),
          page.getByRole("button", { name: "Conta", exact: true }),
        ]) {
          const inside = (box) =>
            box &&
            box.x >= 0 &&
            box.y >= 0 &&
            box.x + box.width <= 720 &&
            box.y + box.height <= 450;
          // the layout settles on the frame after the resize
          const box = await until(
            () => control.boundingBox(),
            inside,
            "a control inside the window",
            20,
          ).catch(() => null);
          if (!inside(box)) {
            await page.screenshot({ path: join(shotsDir, "a11y-zoom-failure.png") });
            const widths = await page.evaluate(() =>
              [".sidebar", ".agent-panel", ".workspace", ".activity-bar"].map(
                (sel) => `${sel} ${document.querySelector(sel)?.getBoundingClientRect().width}`,
              ),
            );
            throw new Error(
              `a control is out of the window at 200 %: ${JSON.stringify(box)} ${widths}`,
            );
          }
        }
        await scan("running task at 200 %");
      } finally {
        await page.setViewportSize({ width: 1440, height: 900 });
        await page.emulateMedia({ reducedMotion: null });
        model.release("devagar");
      }
      await ui.text("Tarefa concluída").waitFor();
    },

    async "axe: the file viewer with each kind of file"() {
      const kinds = [
        ["notas.md", ".markdown-view, .md-view, .file-viewer"],
        ["vendas/jan.csv", "table"],
        ["leia.txt", "pre, .file-viewer"],
        ["foto.png", "img"],
        ["relatorio.pdf", "iframe, embed, object"],
      ];
      for (const [name, shown] of kinds) {
        if (name.includes("/")) {
          const folder = name.split("/")[0];
          if ((await explorerRow(folder).getAttribute("aria-expanded")) !== "true") {
            await explorerRow(folder).click();
          }
        }
        await explorerRow(name).click();
        await page.locator(".workspace-body").locator(shown).first().waitFor();
        // the PDF frame is the browser's own viewer, not the page's
        await scan(`viewer ${name}`, { exclude: name.endsWith(".pdf") ? ["iframe"] : [] });
      }
    },

    async "axe: analysis mode"() {
      await page.getByRole("tab", { name: "Análise" }).click();
      await page.getByText("Pergunte o que quiser sobre os arquivos desta pasta").waitFor();
      model.push({ ...say("O aluguel é de **R$ 2.500,00**."), when: () => true });
      const box = page.getByRole("textbox", { name: "Mensagem da análise" });
      await box.fill("Qual é o valor do aluguel?");
      await box.press("Enter");
      await page.getByRole("log", { name: "Conversa da análise" }).getByText("2.500,00").waitFor();
      await scan("analysis");
      await page.getByRole("tab", { name: "Tarefa" }).click();
    },

    async "axe: the terminal panel"() {
      const term = terminalPanel(page);
      await term.open();
      await term.connected();
      // the widget's own tree for screen readers, with the shell's output in it
      await page.keyboard.type("echo leitor-$((2+3))\n");
      await until(
        () =>
          page.evaluate(
            () =>
              document.querySelector(".terminal-host .xterm-accessibility-tree")?.textContent ?? "",
          ),
        (t) => t.includes("leitor-5"),
        "the output in the terminal's accessibility tree",
      );
      await scan("terminal");
      await page.getByRole("button", { name: "Alternar Terminal" }).click();
    },

    async "axe: the protection pop-over and the strict-level review"() {
      await page.getByRole("button", { name: "Ajustes da proteção de dados" }).click();
      await page.getByRole("dialog", { name: "Proteção de dados" }).waitFor();
      await scan("protection pop-over");
      await page.keyboard.press("Escape");
      const level = page.getByRole("combobox", { name: "Nível de proteção de dados" });
      await level.selectOption({ label: "Rigoroso" });
      await ui.newChat();
      await ui.send("Confira o CPF 529.982.247-25 da cliente Zuleide Tavolaro");
      const dialog = page.getByRole("dialog", { name: "Revisar texto protegido" });
      await dialog.getByRole("heading", { name: "Revisar antes de enviar" }).waitFor();
      await scan("strict review dialog");
      await dialog.getByRole("button", { name: "Cancelar" }).click();
      await level.selectOption({ label: "Padrão" });
    },

    async "axe: the account menu and its forms"() {
      await accountButton().click();
      await page.getByRole("menuitem", { name: "Sair da conta" }).waitFor();
      await scan("account menu");
      await page.getByRole("menuitem", { name: "Trocar senha" }).click();
      await page.getByLabel("Nova senha (mín. 8 caracteres)").waitFor();
      await scan("account change password");
      await page.getByRole("button", { name: "Cancelar" }).click();
      await page.getByRole("menuitem", { name: "Encerrar conta" }).click();
      await page.getByLabel("seu e-mail").waitFor();
      await scan("account close zone");
      await page.getByRole("button", { name: "Cancelar" }).click();
      await accountButton().click();
    },

    async "axe: the update modal"() {
      // a stand-in for the desktop host that offers one update and nothing else
      const context = await bench.browser.newContext({ viewport: { width: 1440, height: 900 } });
      try {
        await context.addInitScript((token) => {
          localStorage.setItem("zavo:token", token);
          window.__ZAVO_HOST__ = {
            invoke: async (command) => {
              if (command === "plugin:updater|check") {
                return {
                  rid: 1,
                  version: "9.9.9",
                  currentVersion: "1.0.0",
                  date: null,
                  body: "Correções e melhorias.",
                  rawJson: {},
                };
              }
              throw new Error("Fora do aplicativo desktop");
            },
          };
        }, bench.api.token);
        const other = await context.newPage();
        await other.goto(appAddress(bench.worker));
        const dialog = other.getByRole("dialog", { name: "Atualização do Zavo" });
        await dialog.waitFor();
        check((await focused(other)).inDialog, "the update dialog did not take the focus");
        const seen = await scanBothThemes(other);
        findings["update modal"] = seen;
        await other.screenshot({ path: join(shotsDir, "a11y-update-modal-dark.png") });
        const count = seen.dark.length + seen.light.length;
        check(count === 0, `${count} violating elements:\n       ${describe(seen)}`);
        // "Depois" answers to Escape
        await other.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
      } finally {
        await context.close();
      }
    },

    async "axe: package mode, the purchase dialog"() {
      await bench.cloud.stop();
      writeFileSync(
        join(bench.cloudData, "config.json"),
        JSON.stringify({
          modo_pacote: true,
          pagamentos: { email_suporte: SUPPORT },
          pacote: {
            modelos: {
              normal: {
                wire_format: "openai-compatible",
                base_url: model.url,
                model: "modelo-do-pacote",
                creditos_por_mil_entrada: 10,
                creditos_por_mil_saida: 100,
              },
            },
          },
        }),
      );
      bench.cloud = await startCloud(findCloud(), bench.cloudData, bench.cloud.port);
      await page.reload();
      await page.waitForFunction(
        () => document.querySelector(".root-view")?.getAttribute("data-state") === "workbench",
      );
      const buy = page.getByRole("button", { name: "Comprar créditos" }).first();
      await buy.waitFor();
      await page.getByRole("button", { name: "Alternar Configurações" }).click();
      await settings().waitFor();
      await scan("settings in package mode");
      await buy.click();
      const dialog = page.getByRole("dialog", { name: "Comprar créditos" });
      await dialog.getByRole("link", { name: SUPPORT }).waitFor();
      await scan("purchase dialog");
      await dialog.getByRole("button", { name: "Fechar" }).first().click();
      // by keyboard: it takes the focus, keeps it, closes on Escape, gives it back
      await buy.focus();
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      for (let i = 0; i < 12; i++) {
        const now = await focused(page);
        check(now.inDialog === "Comprar créditos", `the focus left the dialog: ${now.name}`);
        await page.keyboard.press("Tab");
      }
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await focusIs(page, "button", "Comprar créditos");
    },

    async "axe: sign-in, sign-up and the terms; the sign-in screen keeps the chosen theme"() {
      await page.getByRole("button", { name: "Alternar tema claro" }).click();
      await accountButton().click();
      const reloaded = page.waitForEvent("load");
      await page.getByRole("menuitem", { name: "Sair da conta" }).click();
      await reloaded;
      await page.getByRole("heading", { name: "Zavo AI" }).waitFor();
      const theme = await page.evaluate(() => document.documentElement.dataset.theme);
      check(theme === "light", `the sign-in screen came back in the ${theme} theme`);
      await scan("sign-in");
      await page.getByRole("tab", { name: "Criar conta" }).click();
      await page.getByLabel("Confirmar senha", { exact: true }).waitFor();
      await scan("sign-up");
      await page.getByRole("button", { name: "Termos de Uso e a Política de Privacidade" }).click();
      await page.getByRole("dialog", { name: "Termos de Uso e Política de Privacidade" }).waitFor();
      await scan("terms dialog");
      await page.keyboard.press("Escape");
    },
  };
  return Object.fromEntries(
    Object.entries(tests).map(([name, test]) => [name, failsOnFindings(test)]),
  );
}

async function main() {
  const shotsDir = process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-a11y-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({
    files: FILES,
    otherFiles: { "balanco.txt": "saldo 2025: 77\n" },
  });
  const ui = taskPage(bench.page, shotsDir);
  const findings = {};
  let failures = 0;
  try {
    failures += await runScenarios(bench, scenarios(bench, ui, shotsDir, findings), {
      shoot: ui.shot,
    });
  } finally {
    await bench.stop();
  }
  const total = Object.values(findings).reduce((n, f) => n + f.dark.length + f.light.length, 0);
  for (const [screen, found] of Object.entries(findings)) {
    console.log(`  ${screen}: ${found.dark.length} dark, ${found.light.length} light`);
  }
  if (process.env.ZAVO_A11Y_REPORT) {
    writeFileSync(process.env.ZAVO_A11Y_REPORT, JSON.stringify(findings, null, 1));
  }
  console.log(`${Object.keys(findings).length} screens scanned, ${total} violating elements`);
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `a11y e2e: ${failures} failed` : "a11y e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
