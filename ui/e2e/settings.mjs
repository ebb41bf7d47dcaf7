// The settings sections below the model profiles, and the package mode view,
// end to end in real Chromium against the real cloud service and worker: a
// role is staffed and the vision routing chosen from the side bar and read
// back from the service; the worker, started without any package manager on
// its path, reports scanned-document reading missing, and installing it
// fails in the view's words; then the service restarts in package mode and
// the same account switches its working mode. Screenshots of every view in
// both themes go to ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/settings.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { findCloud, startCloud } from "./cloudSupport.mjs";
import { call, say, startScriptedModel } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, isAudit, taskPage, userTexts } from "./tasksPage.mjs";

// a 1×1 PNG: the task reads it, so the vision routing is asked where
const PIXEL_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const isVisionRead = (request) =>
  userTexts(request).some((t) => t.includes("Descreva esta imagem"));

const INSTALL_FAILED =
  "Não foi possível instalar agora. Isso não impede o uso do Zavo — documentos escaneados continuam sendo lidos, só que por um método alternativo, um pouco mais lento.";

function scenarios(bench, shot) {
  const { page } = bench;
  const settings = () => page.getByRole("region", { name: "Configurações" });
  const section = (name) => settings().getByRole("region", { name });
  const gear = () => page.getByRole("button", { name: "Alternar Configurações" });
  const profiles = {};

  async function openSettings() {
    if (!(await settings().isVisible())) await gear().click();
    await settings().waitFor();
  }

  /** Each view in both themes, back to dark at the end. */
  async function shootBothThemes(name, regions) {
    for (const theme of ["dark", "light"]) {
      for (const region of regions) {
        await region.scrollIntoViewIfNeeded();
        await page.evaluate(() => document.fonts.ready);
        const suffix = regions.length > 1 ? `-${await region.getAttribute("aria-label")}` : "";
        await region.screenshot({
          path: join(shot.dir, `settings-${name}${suffix}-${theme}.png`.replace(/\s+/g, "-")),
        });
      }
      const toggle = theme === "dark" ? "Alternar tema claro" : "Alternar tema escuro";
      await page.getByRole("button", { name: toggle }).click();
    }
    await page.getByRole("button", { name: "Alternar tema claro" }).waitFor();
  }

  return {
    async "the status bar invites to set up document reading until dismissed"() {
      const prompt = page.getByRole("button", { name: "Configurar leitura de documentos" });
      await prompt.waitFor();
      await shootBothThemes("ocr-prompt", [page.locator("footer.status-bar")]);
      await prompt.click();
      await settings().getByRole("heading", { name: "Componentes do sistema" }).waitFor();
      await page.getByRole("button", { name: "Não perguntar de novo" }).click();
      await prompt.waitFor({ state: "detached" });
      const kept = await page.evaluate(() => localStorage.getItem("zavo:ocr-aviso-dispensado"));
      check(kept === "1", `the dismissal was stored as ${kept}`);
    },

    async "a role is staffed from the settings and the service holds it"() {
      for (const [label, vision] of [
        ["Texto nuvem", false],
        ["Visão nuvem", true],
      ]) {
        await bench.api.post("/api/model-profiles", {
          label,
          wire_format: "openai-compatible",
          base_url: bench.model.url,
          model: bench.model.model,
          api_key: "sk-teste",
          supports_vision: vision,
        });
      }
      for (const p of await bench.api.get("/api/model-profiles")) profiles[p.label] = p.id;
      // reopening reloads the profile list
      await gear().click();
      await openSettings();
      const lead = section("Equipe Dinâmica").getByRole("combobox", {
        name: "Perfil do papel Líder",
      });
      await lead.locator("option", { hasText: "Texto nuvem" }).waitFor({ state: "attached" });
      await section("Equipe Dinâmica")
        .getByText(/^Escala atual: Líder/)
        .waitFor();
      await lead.selectOption({ label: "Texto nuvem" });
      await until(
        () => bench.api.get("/api/team/assignments"),
        (a) => a.lider === profiles["Texto nuvem"],
        "the service holds the lead's profile",
      );
      await section("Hardware local")
        .getByText(/GPU NVIDIA detectada/)
        .waitFor();
      // the role keeps its profile when the view opens again
      await gear().click();
      await gear().click();
      await until(
        () => lead.inputValue(),
        (v) => v === profiles["Texto nuvem"],
        "the lead's choice",
      );
    },

    async "installing document reading without a package manager fails in the view's words"() {
      await openSettings();
      const components = section("Componentes do sistema");
      await components.getByText(/ainda não instalada neste computador/).waitFor();
      await components.getByRole("button", { name: "Instalar agora" }).click();
      await components.getByText(INSTALL_FAILED).waitFor({ timeout: 30_000 });
      await components.getByRole("button", { name: "Instalar agora" }).waitFor();
    },

    async "asking per document stores the first vision profile"() {
      await openSettings();
      const vision = section("Processamento visual");
      await vision.getByRole("combobox", { name: "Modo de visão" }).selectOption({
        label: "Perguntar a cada documento",
      });
      await vision.getByText(/^Mudando da garantia padrão/).waitFor();
      await until(
        () => bench.api.get("/api/vision-routing"),
        (v) => v.mode === "ask" && v.cloud_profile_id === profiles["Visão nuvem"],
        "the service holds the ask mode with the vision profile",
      );
      const chosen = await vision.getByRole("combobox", { name: "Perfil de visão" }).inputValue();
      check(chosen === profiles["Visão nuvem"], `the vision profile shown is ${chosen}`);
      const local = vision.getByRole("article", { name: "Modelo de visão local" });
      await local.getByLabel("Modelo", { exact: true }).fill("  llava:7b ");
      await local.getByRole("button", { name: "Salvar" }).click();
      await local.getByText("Salvo.").waitFor();
      await until(
        () => bench.api.get("/api/vision-routing"),
        (v) => v.local_model === "llava:7b" && v.local_base_url === null,
        "the service holds the local model",
      );
      await shootBothThemes("sections", [
        section("Hardware local"),
        section("Componentes do sistema"),
        section("Equipe Dinâmica"),
        section("Processamento visual"),
      ]);
    },

    async "the critic's profile runs the audit, and an image asks where it is read"() {
      // a second model server, staffed as the critic from the side bar
      const critic = await startScriptedModel({ apiKey: "sk-critico" });
      try {
        await bench.api.post("/api/model-profiles", {
          label: "Crítico nuvem",
          wire_format: "openai-compatible",
          base_url: critic.url,
          model: critic.model,
          api_key: "sk-critico",
        });
        await gear().click();
        await openSettings();
        const role = section("Equipe Dinâmica").getByRole("combobox", {
          name: "Perfil do papel Crítico independente",
        });
        await role.locator("option", { hasText: "Crítico nuvem" }).waitFor({ state: "attached" });
        await role.selectOption({ label: "Crítico nuvem" });
        await until(
          () => bench.api.get("/api/team/assignments"),
          (a) => Boolean(a.critico),
          "the service holds the critic's profile",
        );

        writeFileSync(join(bench.work, "recibo.png"), PIXEL_PNG);
        await page.getByRole("button", { name: "Alternar Explorador" }).click();
        await chooseWorkFolder(bench);
        const phrase = "Confira o valor do recibo";
        bench.model.push(
          { ...call("file_read", { path: "recibo.png" }), when: forTask(phrase) },
          { ...say("Um recibo de R$ 30,00."), when: isVisionRead },
          {
            ...call("task_complete", {
              summary: "Recibo de R$ 30,00 conferido.",
              criticidade: "alta",
              criticidade_motivo: "valor usado em pagamento",
            }),
            when: forTask(phrase),
          },
        );
        critic.push({
          ...call("critic_verdict", { verdict: "aprovado", justificativa: "O valor confere." }),
          when: isAudit,
        });
        const ui = taskPage(page, shot.dir);
        await ui.send(phrase);
        // "ask": the image waits for the user's word before it goes anywhere
        const box = ui.questionBox();
        await box.getByText("recibo.png").waitFor();
        check(!bench.model.requests.some(isVisionRead), "the image was read before the answer");
        await shot.take("vision-question");
        await box.getByRole("button", { name: "Enviar para a nuvem" }).click();
        // the folder is under data protection, and a picture cannot be masked:
        // the cloud reads it only once the user says so
        await box.getByText("Ele está numa pasta com proteção de dados").waitFor();
        check(!bench.model.requests.some(isVisionRead), "the image left before the second answer");
        await box.getByRole("button", { name: "Enviar mesmo assim" }).click();
        // a high risk asks whether to audit; the audit runs on the critic's server
        await box.getByRole("button", { name: "Auditar agora" }).click();
        await ui.text("veredito: aprovado").waitFor({ timeout: 20_000 });
        check(critic.requests.some(isAudit), "the critic's server was never asked");
        check(!bench.model.requests.some(isAudit), "the lead's server ran the audit");
        check(bench.model.requests.some(isVisionRead), "the vision profile never read the image");
        await shot.take("audit-by-critic");
      } finally {
        await critic.close();
      }
    },

    async "in package mode the gear opens the team's working modes"() {
      await bench.cloud.stop();
      writeFileSync(join(bench.cloudData, "config.json"), JSON.stringify({ modo_pacote: true }));
      bench.cloud = await startCloud(findCloud(), bench.cloudData, bench.cloud.port);
      await page.reload();
      await page.waitForFunction(
        () => document.querySelector(".root-view")?.getAttribute("data-state") === "workbench",
      );
      // the first sign-in in package mode picks the normal mode by itself
      await until(
        () => bench.api.get("/api/pacote/equipe"),
        (r) => r.modo === "normal",
        "the normal mode chosen after sign-in",
      );
      await openSettings();
      await settings().getByRole("heading", { name: "Configurações — equipe" }).waitFor();
      for (const gone of ["Hardware local", "Processamento visual", "Equipe Dinâmica"]) {
        check((await section(gone).count()) === 0, `${gone} shows in package mode`);
      }
      const card = (name) => settings().getByRole("article", { name });
      await card("Normal").getByRole("button", { name: "Modo atual" }).waitFor();
      await card("Expert").getByRole("button", { name: "Usar Expert" }).click();
      await card("Expert").getByRole("button", { name: "Modo atual" }).waitFor();
      await card("Normal").getByRole("button", { name: "Usar Normal" }).waitFor();
      await card("Expert").getByText("Expert — em uso").waitFor();
      const { modo } = await bench.api.get("/api/pacote/equipe");
      check(modo === "expert", `the service holds ${modo}`);
      await page.getByText("Zavo · Expert").waitFor();
      await shootBothThemes("package", [settings()]);
    },
  };
}

async function main() {
  const dir = process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-settings-shots-"));
  mkdirSync(dir, { recursive: true });
  // a path with no package manager, no OCR engine and no Python
  const emptyPath = mkdtempSync(join(tmpdir(), "zavo-settings-path-"));
  const bench = await startTaskBench({
    profile: false,
    viewport: { width: 1440, height: 1300 },
    workerEnv: { PATH: emptyPath },
  });
  let failures;
  try {
    const take = (name) => bench.page.screenshot({ path: join(dir, `settings-${name}.png`) });
    failures = await runScenarios(bench, scenarios(bench, { dir, take }), { shoot: take });
  } finally {
    await bench.stop();
    rmSync(emptyPath, { recursive: true, force: true });
  }
  console.log(`screenshots: ${dir}`);
  console.log(failures ? `settings e2e: ${failures} failed` : "settings e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
