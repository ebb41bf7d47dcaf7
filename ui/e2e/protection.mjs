// The data-protection control end to end in real Chromium, against the real
// cloud service and the real local worker linked through the channel: the
// user switches protection on for the work folder, picks the strict level,
// sees the review dialog hold a text with a CPF, saves a glossary term and
// sees it protected, and downloads the name model from a slow loopback
// server, watching its progress, after a corrupted copy was refused.
// Screenshots in both themes go to ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/protection.mjs
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call } from "./scriptedModel.mjs";
import { check, listen, repoDir, sleep, until } from "./support.mjs";
import { chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, taskPage, userTexts } from "./tasksPage.mjs";

const CPF = "529.982.247-25";
const MODEL = readFileSync(join(repoDir, "services/worker/model/modelo-nomes.txt"));
const PIECES = 8;
const PIECE_MS = 350;

/**
 * Serves the name model with its length announced, a piece at a time, so
 * that the download is seen under way; `corrupt` flips one byte.
 */
async function startSlowModelServer() {
  const state = { corrupt: false, served: 0 };
  const server = createServer(async (req, res) => {
    const body = Buffer.from(MODEL);
    if (state.corrupt) body[body.length - 2] ^= 1;
    state.served++;
    res.writeHead(200, {
      "Content-Type": "text/plain; charset=utf-8",
      "Content-Length": String(body.length),
    });
    const size = Math.ceil(body.length / PIECES);
    for (let at = 0; at < body.length && !res.destroyed; at += size) {
      res.write(body.subarray(at, at + size));
      await sleep(PIECE_MS);
    }
    res.end();
  });
  const url = await listen(server);
  return { state, url: `${url}/modelo-nomes`, close: () => new Promise((r) => server.close(r)) };
}

const done = (summary) =>
  call("task_complete", { summary, criticidade: "baixa", criticidade_motivo: "tarefa simples" });

function scenarios(bench, ui, modelServer) {
  const { page, model } = bench;
  const control = () => page.locator(".protecao-dados");
  const popover = () => page.getByRole("dialog", { name: "Proteção de dados" });
  const gear = () => page.getByRole("button", { name: "Ajustes da proteção de dados" });
  const level = () => page.getByRole("combobox", { name: "Nível de proteção de dados" });
  const workerState = () =>
    bench.worker.request("GET", `/protecao/estado?pasta=${encodeURIComponent(bench.work)}`);
  const openPopover = async () => {
    if (!(await popover().isVisible())) await gear().click();
    await popover().waitFor();
  };
  const bothThemes = async (name) => {
    await ui.shot(`${name}-dark`);
    // the theme switch may sit under an open dialog: pressed directly
    await page.getByRole("button", { name: "Alternar tema claro" }).dispatchEvent("click");
    await ui.shot(`${name}-light`);
    await page.getByRole("button", { name: "Alternar tema escuro" }).dispatchEvent("click");
  };

  return {
    async "choose the work folder: the control shows the folder's level"() {
      await chooseWorkFolder(bench);
      await level().waitFor();
      check((await level().inputValue()) === "padrao", "the folder does not start at Padrão");
    },

    async "switch protection off and on again from the control"() {
      await openPopover();
      await popover().getByRole("button", { name: "Desligar proteção neste computador" }).click();
      const off = page.getByRole("button", { name: "Proteção: desligada — clique para ligar" });
      await off.waitFor();
      check((await workerState()).chave_ativa === false, "the worker is still switched on");
      await bothThemes("protection-off");
      await off.click();
      await level().waitFor();
      check((await workerState()).chave_ativa === true, "the worker did not switch on");
    },

    async "the strict level holds a text with a CPF for review; nothing leaves on cancel"() {
      await level().selectOption({ label: "Rigoroso" });
      await until(workerState, (s) => s.nivel === "rigoroso", "the worker holds the strict level");
      const asked = model.requests.length;
      await ui.send(`Confira o cadastro do CPF ${CPF} da cliente Zuleide Tavolaro`);
      const dialog = page.getByRole("dialog", { name: "Revisar texto protegido" });
      await dialog.getByRole("heading", { name: "Revisar antes de enviar" }).waitFor();
      const shown = await dialog.locator("pre").first().textContent();
      check(!shown.includes(CPF) && /<[A-Z_]+_\d+>/.test(shown), `the dialog shows ${shown}`);
      check(shown.includes("Tavolaro"), `a name no rule knows was replaced: ${shown}`);
      await bothThemes("protection-review");
      await dialog.getByRole("button", { name: "Cancelar" }).click();
      await dialog.waitFor({ state: "detached" });
      check(model.requests.length === asked, "a cancelled review sent the text");
    },

    async "a glossary term saved in the pop-over is protected in what leaves"() {
      await openPopover();
      const field = popover().getByLabel(
        "Glossário de nomes (um por linha: pacientes, clientes, familiares)",
      );
      await field.fill("  Tavolaro \n\nTavolaro\n");
      await popover().getByRole("button", { name: "Salvar glossário" }).click();
      await popover()
        .getByText("Glossário salvo (1 nomes). Nomes repetidos ficaram uma vez só.")
        .waitFor();
      check((await field.inputValue()) === "Tavolaro", "the saved list did not replace the text");
      const stored = await bench.worker.request(
        "GET",
        `/protecao/glossario?pasta=${encodeURIComponent(bench.work)}`,
      );
      check(JSON.stringify(stored.nomes) === '["Tavolaro"]', JSON.stringify(stored));
      await bothThemes("protection-glossary");
      await page.keyboard.press("Escape");
      await popover().waitFor({ state: "detached" });

      const phrase = "Confira o cadastro";
      model.push({ ...done("Cadastro conferido."), when: forTask(phrase) });
      const asked = model.requests.length;
      await ui.send(`${phrase} do CPF ${CPF} da cliente Zuleide Tavolaro`);
      const dialog = page.getByRole("dialog", { name: "Revisar texto protegido" });
      await dialog.getByRole("heading", { name: "Revisar antes de enviar" }).waitFor();
      const shown = await dialog.locator("pre").first().textContent();
      check(!shown.includes("Tavolaro") && !shown.includes(CPF), `the dialog shows ${shown}`);
      await dialog.getByRole("button", { name: "Enviar", exact: true }).click();
      await model.waitRequests(asked + 1);
      const sent = userTexts(model.requests[asked]).join("\n");
      check(
        sent.includes(phrase) && !sent.includes("Tavolaro") && !sent.includes(CPF),
        `the model got ${sent}`,
      );
      await ui.text("Tarefa concluída").waitFor();
    },

    async "the name model download shows its progress and refuses a corrupted file"() {
      const leftovers = () =>
        readdirSync(bench.worker.dataDir).filter((name) => name.includes("modelo"));
      await openPopover();
      check(
        (await gear().getAttribute("title")) ===
          "Glossário de nomes e modelo de nomes (modelo não instalado)",
        "the gear does not say the model is missing",
      );
      const download = popover().getByRole("button", {
        name: /^Baixar modelo de nomes \(~\d+ MB\)$/,
      });
      const progress = popover().locator(".protecao-progresso");

      modelServer.state.corrupt = true;
      await download.click();
      await popover().getByText("Baixando o modelo de nomes…").waitFor();
      await progress.waitFor();
      const midway = await progress.textContent();
      check(/ de .*\(\d+%\)$/.test(midway) && !midway.includes("(100%)"), `progress ${midway}`);
      await bothThemes("protection-download");
      await popover()
        .getByText(/SHA-256/)
        .waitFor({ timeout: 20_000 });
      check(leftovers().length === 0, `a refused model left ${leftovers()}`);
      check(await download.isEnabled(), "the download cannot be tried again");

      modelServer.state.corrupt = false;
      await download.click();
      await progress.waitFor();
      await popover().getByText("Modelo de nomes instalado.").waitFor({ timeout: 20_000 });
      await download.waitFor({ state: "detached" });
      check(
        JSON.stringify(leftovers()) === '["modelo-nomes.txt"]',
        `the data folder holds ${leftovers()}`,
      );
      check(existsSync(join(bench.worker.dataDir, "modelo-nomes.txt")), "no model on disk");
      check(
        (await gear().getAttribute("title")) === "Glossário de nomes e modelo de nomes",
        "the gear still warns",
      );
      check(modelServer.state.served === 2, `served ${modelServer.state.served} times`);
      await control().screenshot({ path: join(ui.shotsDir, "protection-control.png") });
    },
  };
}

async function main() {
  const shotsDir =
    process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-protection-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const modelServer = await startSlowModelServer();
  let failures = 0;
  try {
    const bench = await startTaskBench({
      files: { "ficha.txt": "Paciente: João Souza\n" },
      nameModel: false,
      workerConfig: { modelo_url: modelServer.url },
    });
    const ui = { ...taskPage(bench.page, shotsDir), shotsDir };
    try {
      failures += await runScenarios(bench, scenarios(bench, ui, modelServer), { shoot: ui.shot });
    } finally {
      await bench.stop();
    }
  } finally {
    await modelServer.close();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `protection e2e: ${failures} failed` : "protection e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
