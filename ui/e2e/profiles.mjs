// Model profiles end to end in real Chromium: a fresh account with no model
// profile opens the settings from the gear, adds an OpenAI-compatible profile
// pointing at the scripted model server, discovers its models, tests the
// connection (a wrong key first), activates it and runs a task on it, all
// against the real cloud service and worker. Screenshots go to
// ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/profiles.mjs
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, lastMessage, say } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, taskPage } from "./tasksPage.mjs";

const MODEL_KEY = "sk-roteiro-certa";
const PROFILE = "Roteiro local";

/** The connection test's prompt, answered by the scripted model. */
const isConnectionTest = (request) => lastMessage(request, "user").includes("Responda apenas");

function scenarios(bench, ui) {
  const { page, model } = bench;
  const settings = () => page.getByRole("region", { name: "Configurações" });
  const form = () => settings().getByRole("form", { name: "Perfil de modelo" });
  const field = (name) => form().getByLabel(name, { exact: true });
  const card = () => settings().getByRole("article", { name: PROFILE });

  return {
    async "a fresh account adds, tests and activates a profile from the gear"() {
      check((await bench.api.get("/api/model-profiles")).length === 0, "the account has profiles");
      const opened = Date.now();
      await page.getByRole("button", { name: "Alternar Configurações" }).click();
      await settings().getByText("Nenhum perfil de modelo configurado ainda.").waitFor();

      await field("Nome do perfil").fill(PROFILE);
      await field("URL do endpoint").fill(model.url);
      await field("Chave de API").fill("sk-errada");
      // a wrong key: discovery and the test both say what the server said
      await form().getByRole("button", { name: "Buscar modelos" }).click();
      await form().getByText("Não foi possível consultar a API:").waitFor();
      await field("Modelo").fill(model.model);
      await form().getByRole("button", { name: "Testar conexão" }).click();
      const outcome = form().getByRole("status");
      await until(
        () => outcome.textContent(),
        (t) => t && t !== "",
        "the failed test's message",
      );
      const refusal = await outcome.textContent();
      check(/401|chave|key/i.test(refusal), `the wrong key's message: ${refusal}`);
      check((await outcome.getAttribute("class")).includes("failed"), "the refusal is not red");
      await ui.shot("profiles-wrong-key");

      // the right key: its models are listed and the model answers
      await field("Modelo").fill("");
      await field("Chave de API").fill(MODEL_KEY);
      await form().getByRole("button", { name: "Buscar modelos" }).click();
      await form().getByText("1 modelo(s) encontrado(s) — clique para preencher:").waitFor();
      await form().getByRole("button", { name: model.model, exact: true }).click();
      check((await field("Modelo").inputValue()) === model.model, "the model was not filled");
      model.push({ ...say("ok"), when: isConnectionTest });
      await form().getByRole("button", { name: "Testar conexão" }).click();
      const answered = form().getByText('respondeu: "ok"');
      await answered.waitFor();
      console.log(`     gear to a tested profile: ${Date.now() - opened} ms`);
      // the result sits low in a long side bar: it is scrolled up to where it can be read
      const seen = await answered.evaluate((line) => {
        let box = line.parentElement;
        while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) {
          box = box.parentElement;
        }
        const shown = box.getBoundingClientRect();
        const at = line.getBoundingClientRect();
        const bottom = Math.min(shown.bottom, window.innerHeight);
        return { top: at.top, bottom: at.bottom, from: shown.top, to: bottom };
      });
      check(
        seen.top >= seen.from && seen.bottom <= seen.to,
        `the test result is out of sight: ${JSON.stringify(seen)}`,
      );
      await ui.shot("profiles-tested");

      await form().getByRole("button", { name: "Adicionar" }).click();
      await card().waitFor();
      // the models found for the saved profile go with the form
      check(
        !(await form().getByText("modelo(s) encontrado(s)").count()),
        "the old discovery stayed under the empty form",
      );
      check(
        !(await form().getByRole("button", { name: model.model, exact: true }).count()),
        "the old model buttons stayed",
      );
      const description = await card().locator(".toolbox-card-description").textContent();
      check(
        description.includes(`modelo ${model.model} · chave configurada`),
        `the card reads ${description}`,
      );
      // the form starts over, and the key typed never comes back
      check((await field("Nome do perfil").inputValue()) === "", "the form kept the label");
      check((await field("Chave de API").inputValue()) === "", "the form kept the key");
      check(!(await page.content()).includes(MODEL_KEY), "the key is on the page");

      await card().getByRole("button", { name: "Ativar este perfil" }).click();
      await card().getByText("ativo", { exact: true }).waitFor();
      await card()
        .getByRole("button", { name: "Ativar este perfil" })
        .waitFor({ state: "detached" });
      const [saved] = await bench.api.get("/api/model-profiles");
      const status = await bench.api.get("/api/status");
      check(status.active_backend === saved.id, `active: ${JSON.stringify(status)}`);

      // the saved profile's own test uses the stored key
      model.push({ ...say("ok"), when: isConnectionTest });
      await card().getByRole("button", { name: "Testar conexão" }).click();
      await card().getByText('respondeu: "ok"').waitFor();
      await ui.shot("profiles-dark");
      await page.getByRole("button", { name: "Alternar tema claro" }).click();
      await page.getByRole("button", { name: "Alternar tema escuro" }).waitFor();
      await ui.shot("profiles-light");
      await page.getByRole("button", { name: "Alternar tema escuro" }).click();
    },

    async "a task runs on the activated profile"() {
      await page.getByRole("button", { name: "Alternar Explorador" }).click();
      await chooseWorkFolder(bench);
      const phrase = "Resumo pelo perfil novo";
      const before = model.requests.length;
      model.push({
        ...call("task_complete", {
          summary: "feito no perfil novo",
          criticidade: "baixa",
          criticidade_motivo: "tarefa simples",
        }),
        when: forTask(phrase),
      });
      await ui.send(phrase);
      await ui.text("Tarefa concluída").waitFor({ timeout: 30_000 });
      const asked = model.requests.slice(before).filter(forTask(phrase));
      check(asked.length > 0, "the task never reached the profile's model");
      check(
        asked.every((r) => r.model === model.model),
        `model names sent: ${asked.map((r) => r.model)}`,
      );
      await ui.shot("profiles-task");
    },

    async "removing the profile asks first and empties the list"() {
      await page.getByRole("button", { name: "Alternar Configurações" }).click();
      const settingsShown = await settings().isVisible();
      if (!settingsShown)
        await page.getByRole("button", { name: "Alternar Configurações" }).click();
      let question = null;
      page.once("dialog", (dialog) => {
        question = dialog.message();
        void dialog.accept();
      });
      await card().getByRole("button", { name: "Remover" }).click();
      await settings().getByText("Nenhum perfil de modelo configurado ainda.").waitFor();
      check(question === `Remover o perfil "${PROFILE}"?`, `asked ${question}`);
      check(
        (await bench.api.get("/api/model-profiles")).length === 0,
        "the profile is still stored",
      );
    },
  };
}

async function main() {
  const shotsDir =
    process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-profiles-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({
    files: { "notas.md": "# Notas\n" },
    modelKey: MODEL_KEY,
    profile: false,
  });
  const ui = taskPage(bench.page, shotsDir);
  let failures = 0;
  try {
    failures += await runScenarios(bench, scenarios(bench, ui), { shoot: ui.shot });
  } finally {
    await bench.stop();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `profiles e2e: ${failures} failed` : "profiles e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
