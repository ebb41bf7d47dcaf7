// Accounts end to end in real Chromium against the real cloud service on
// loopback: register, sign out and in, a refused password, recovery with the
// code from the service's outbox, profile completion, updated terms, password
// change and account closing from the account menu. Screenshots of the
// sign-in screen and the empty workbench in both themes go to artifacts/.
// Needs the zavo-cloud executable: node ui/e2e/account.mjs [path/to/zavo-cloud]
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { APP_ORIGIN, buildApp, findCloud, serveApp, startCloud } from "./cloudSupport.mjs";
import { check, launchChromium, repoDir, sleep } from "./support.mjs";

const artifacts = join(repoDir, "artifacts");

/** The newest 6-digit code written to the service's outbox for this address. */
async function codeFromOutbox(dataDir, email) {
  for (let i = 0; i < 50; i++) {
    const outbox = await readFile(join(dataDir, "outbox.txt"), "utf8").catch(() => "");
    const mails = outbox.split(/^--- /m).filter((m) => m.includes(`Para: ${email}`));
    const code = mails.at(-1)?.match(/código é (\d{6})/)?.[1];
    if (code) return code;
    await sleep(100);
  }
  throw new Error("no recovery code in the outbox");
}

const state = (page) =>
  page.evaluate(() => document.querySelector(".root-view")?.getAttribute("data-state") ?? null);

async function waitState(page, expected) {
  await page.waitForFunction(
    (want) => document.querySelector(".root-view")?.getAttribute("data-state") === want,
    expected,
    { timeout: 15_000 },
  );
}

async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(artifacts, `${name}.png`) });
}

const field = (page, label) => page.getByLabel(label, { exact: true });

async function signIn(page, email, password) {
  await waitState(page, "signed-out");
  await field(page, "Email").fill(email);
  await field(page, "Senha").fill(password);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
}

async function signOutFromMenu(page) {
  await page.getByRole("button", { name: "Conta", exact: true }).click();
  // Signing out shows the sign-in screen at once and reloads the page once the
  // worker has left the channel: typing before that reload would be lost.
  const reloaded = page.waitForEvent("load");
  await page.getByRole("menuitem", { name: "Sair da conta" }).click();
  await reloaded;
  await waitState(page, "signed-out");
}

async function openMenuItem(page, item) {
  await page.getByRole("button", { name: "Conta", exact: true }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

// ---------------------------------------------------------------- the flows

function accountTests(ctx) {
  const email = `ana.${Date.now()}@exemplo.com`;
  let password = "senha-forte-1";
  return {
    async "the sign-in screen, in both themes"() {
      const { page } = ctx;
      await page.goto(APP_ORIGIN);
      await waitState(page, "signed-out");
      check(await page.getByRole("heading", { name: "Zavo AI" }).isVisible(), "no title");
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return {
          geist: document.fonts.check('600 16px "Geist"'),
          codicon: document.fonts.check('16px "codicon"'),
        };
      });
      check(fonts.geist && fonts.codicon, `fonts not loaded: ${JSON.stringify(fonts)}`);
      await shot(page, "sign-in-dark");
      await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
      await shot(page, "sign-in-light");
      await page.evaluate(() => (document.documentElement.dataset.theme = "dark"));
    },

    async "register a new account: mask, terms dialog, terms box, then the workbench"() {
      const { page } = ctx;
      await page.getByRole("tab", { name: "Criar conta" }).click();
      await field(page, "Nome completo ou razão social").fill("Ana Souza");
      await field(page, "CPF ou CNPJ").pressSequentially("12345678901");
      const masked = await field(page, "CPF ou CNPJ").inputValue();
      check(masked === "123.456.789-01", `mask shows ${masked}`);
      await field(page, "Email").fill(email);
      await field(page, "Senha (mínimo 8 caracteres)").fill(password);
      await field(page, "Confirmar senha").fill(password);
      const submit = page.getByRole("button", { name: "Criar conta", exact: true });
      check(await submit.isDisabled(), "Criar conta enabled before the terms box is ticked");
      await page.getByText(/\(versão 2026-01\)/).waitFor();
      await page.getByRole("button", { name: "Termos de Uso e a Política de Privacidade" }).click();
      const dialog = page.getByRole("dialog", { name: "Termos de Uso e Política de Privacidade" });
      await dialog
        .getByRole("heading", { name: "Termos de Uso e Política de Privacidade" })
        .waitFor();
      await shot(page, "terms-dialog");
      await dialog.getByRole("button", { name: "Fechar" }).click();
      await page.getByRole("checkbox").check();
      await submit.click();
      await waitState(page, "workbench");
      const stored = await page.evaluate(() => localStorage.getItem("zavo:token"));
      check(stored?.length > 10, "token not stored");
      await page.getByText("Escolha uma pasta de trabalho").waitFor();
      await shot(page, "workbench-dark");
      await page.getByRole("button", { name: "Alternar tema claro" }).click();
      await page.getByRole("button", { name: "Alternar tema escuro" }).waitFor();
      await shot(page, "workbench-light");
      await page.getByRole("button", { name: "Alternar tema escuro" }).click();
    },

    async "the 5-second polls: gzip decoded, 304 while nothing changes, a new task shown"() {
      const { page, dataDir } = ctx;
      const db = join(dataDir, "zavo-cloud.db");
      const sql = (text) => execFileSync("sqlite3", [db, text], { encoding: "utf8" }).trim();
      const user = sql(`SELECT id FROM users WHERE email = '${email}'`);
      const insert = (id, description) =>
        sql(
          "INSERT INTO tasks (id, user_id, status, description, performance, " +
            "wall_clock_seconds, creditos_consumidos, created_at, updated_at) VALUES " +
            `('${id}', '${user}', 'done', '${description}', '{}', 0, 0, ` +
            `'2026-12-0${id.length % 9}T10:00:00.000Z', '2026-12-01T10:00:00.000Z')`,
        );
      // enough tasks for the list to travel compressed
      for (let i = 0; i < 30; i++) insert(`poll-${i}`, `Revisar o contrato número ${i}`);
      const answers = [];
      const record = (response) => {
        if (new URL(response.url()).pathname !== "/api/tasks") return;
        const request = response.request();
        if (request.method() !== "GET") return;
        answers.push({
          status: response.status(),
          encoding: response.headers()["content-encoding"] ?? "",
          sent: request.headers()["if-none-match"] ?? "",
        });
      };
      page.on("response", record);
      try {
        const seen = (pred) => answers.some(pred);
        for (let i = 0; i < 150 && !seen((a) => a.status === 304 && a.sent !== ""); i++) {
          await sleep(100);
        }
        check(
          seen((a) => a.status === 200 && a.encoding === "gzip"),
          `no compressed list: ${JSON.stringify(answers)}`,
        );
        check(
          seen((a) => a.status === 304 && a.sent !== ""),
          `no 304: ${JSON.stringify(answers)}`,
        );
        await page.getByRole("button", { name: "Histórico" }).click();
        const menu = page.getByRole("dialog", { name: "Histórico" });
        await menu
          .locator(".history-choose", { hasText: "Revisar o contrato número 29" })
          .waitFor();
        // written straight to the database: its triggers raise the list's version
        insert("poll-new", "Uma tarefa que chegou depois");
        await menu.locator(".history-choose", { hasText: "Uma tarefa que chegou depois" }).waitFor({
          timeout: 12_000,
        });
        await page.keyboard.press("Escape");
      } finally {
        page.off("response", record);
      }
    },

    async "sign out, a refused password, Google not configured, sign in again"() {
      const { page } = ctx;
      await signOutFromMenu(page);
      check((await page.evaluate(() => localStorage.getItem("zavo:token"))) === null, "token kept");
      await signIn(page, email, "senha-errada");
      const error = await page.getByRole("alert").textContent();
      check(/incorret/i.test(error), `error box shows ${error}`);
      check((await state(page)) === "signed-out", "left the sign-in screen");
      // this service has no Google client configured: its refusal shows as it came
      await page.getByRole("button", { name: "Entrar com Google" }).click();
      await page.getByRole("alert").filter({ hasText: "Google" }).waitFor();
      await field(page, "Senha").fill(password);
      await page.getByRole("button", { name: "Entrar", exact: true }).click();
      await waitState(page, "workbench");
    },

    async "recover the password with the code from the outbox"() {
      const { page, dataDir } = ctx;
      await signOutFromMenu(page);
      await field(page, "Email").fill(email);
      await page.getByRole("button", { name: "Esqueci minha senha" }).click();
      await page.getByRole("button", { name: "Enviar código" }).click();
      await field(page, "Código de 6 dígitos").waitFor();
      const code = await codeFromOutbox(dataDir, email);
      password = "recuperada-22";
      await field(page, "Código de 6 dígitos").fill(code);
      await field(page, "Nova senha (mínimo 8 caracteres)").fill(password);
      await field(page, "Confirmar nova senha").fill(password);
      await field(page, "Confirmar nova senha").press("Enter");
      await waitState(page, "workbench");
      await signOutFromMenu(page);
      await signIn(page, email, password);
      await waitState(page, "workbench");
    },

    async "change the password from the account menu"() {
      const { page } = ctx;
      await openMenuItem(page, "Trocar senha");
      const next = "trocada-333";
      await field(page, "Senha atual").fill(password);
      await field(page, "Nova senha (mín. 8 caracteres)").fill(next);
      await field(page, "Confirmar nova senha").fill(next);
      await page.getByRole("button", { name: "Salvar" }).click();
      await page.getByText("Senha atualizada.").waitFor();
      await shot(page, "account-menu");
      await page.keyboard.press("Escape");
      password = next;
      await signOutFromMenu(page);
      await signIn(page, email, password);
      await waitState(page, "workbench");
    },

    async "complete a profile that has no document"() {
      const { page, dataDir } = ctx;
      // accounts made through Google sign-in have no document yet
      execFileSync("sqlite3", [
        join(dataDir, "zavo-cloud.db"),
        `UPDATE users SET documento = NULL WHERE email = '${email}'`,
      ]);
      await page.reload();
      await waitState(page, "completion");
      await page.getByRole("heading", { name: "Complete seu cadastro" }).waitFor();
      const name = await field(page, "Nome completo ou razão social").inputValue();
      check(name === "Ana Souza", `name prefilled with ${name}`);
      const next = page.getByRole("button", { name: "Continuar" });
      await field(page, "CPF ou CNPJ").fill("12.345.678/9012");
      check(await next.isDisabled(), "Continuar enabled with a 12-character document");
      await field(page, "CPF ou CNPJ").fill("12345678901234");
      await shot(page, "completion");
      await next.click();
      await waitState(page, "workbench");
    },

    async "accept updated terms after the service publishes a new version"() {
      const { page, dataDir } = ctx;
      await ctx.cloud.stop();
      await writeFile(
        join(dataDir, "config.json"),
        JSON.stringify({
          terms_version: "2026-07",
          terms_text: "# Termos novos\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
        }),
      );
      ctx.cloud = await startCloud(ctx.binary, dataDir, ctx.cloudPort);
      await page.reload();
      await waitState(page, "completion");
      await page.getByRole("heading", { name: "Termos de Uso atualizados" }).waitFor();
      const next = page.getByRole("button", { name: "Continuar" });
      await page.getByText(/\(versão 2026-07\)/).waitFor();
      check(await next.isDisabled(), "Continuar enabled before the box is ticked");
      await page.getByRole("checkbox").check();
      await next.click();
      await waitState(page, "workbench");
    },

    async "export my data from the account menu: one ZIP with the account's tasks"() {
      const { page } = ctx;
      const download = page.waitForEvent("download");
      await openMenuItem(page, "Exportar meus dados");
      const file = await download;
      check(
        /^zavo-meus-dados-\d{4}-\d{2}-\d{2}\.zip$/.test(file.suggestedFilename()),
        `file named ${file.suggestedFilename()}`,
      );
      const bytes = await readFile(await file.path());
      check(bytes.subarray(0, 2).toString("latin1") === "PK", "not a ZIP");
      // entry names sit uncompressed in the archive's directory
      const names = bytes.toString("latin1");
      for (const name of ["conta.json", "tarefas.json", "tarefas/poll-new.json", "compras.json"]) {
        check(names.includes(name), `no ${name} in the ZIP`);
      }
      await page.getByText("Seus dados foram baixados (um arquivo ZIP).").waitFor();
      await page.keyboard.press("Escape");
    },

    async "close the account from the account menu"() {
      const { page } = ctx;
      await openMenuItem(page, "Encerrar conta");
      const confirm = page.getByRole("button", { name: "Encerrar conta", exact: true });
      await field(page, "seu e-mail").fill(` ${email.toUpperCase()} `);
      await field(page, "sua senha").fill(password);
      check(await confirm.isEnabled(), "confirm disabled for the same e-mail in upper case");
      await confirm.click();
      await waitState(page, "signed-out");
      await signIn(page, email, password);
      await page.getByRole("alert").waitFor();
      check((await state(page)) === "signed-out", "a closed account still signs in");
      const db = join(ctx.dataDir, "zavo-cloud.db");
      const count = (sql) => execFileSync("sqlite3", [db, sql], { encoding: "utf8" }).trim();
      check(count(`SELECT COUNT(*) FROM users WHERE email = '${email}'`) === "0", "user kept");
      check(count("SELECT COUNT(*) FROM tasks WHERE id LIKE 'poll-%'") === "0", "tasks kept");
    },
  };
}

// ---------------------------------------------------------------- runner

async function main() {
  const binary = findCloud();
  if (!binary) throw new Error("zavo-cloud not found: build it or pass its path");
  await mkdir(artifacts, { recursive: true });
  const dataDir = await mkdtemp(join(tmpdir(), "zavo-cloud-e2e-"));
  const cloud = await startCloud(binary, dataDir);
  const ctx = { binary, dataDir, cloud, cloudPort: cloud.port };
  const appDir = await buildApp(cloud.url);
  const app = await serveApp(appDir);
  const browser = await launchChromium();
  let failures = 0;
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    ctx.page = await context.newPage();
    const pageErrors = [];
    ctx.page.on("pageerror", (error) => pageErrors.push(String(error)));
    ctx.page.setDefaultTimeout(15_000);
    for (const [name, test] of Object.entries(accountTests(ctx))) {
      const started = Date.now();
      try {
        await test();
        check(pageErrors.length === 0, `uncaught in the page: ${pageErrors.splice(0).join(" | ")}`);
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (err) {
        failures++;
        await shot(ctx.page, "failure").catch(() => undefined);
        console.log(`FAIL ${name}\n     ${err.stack ?? err}`);
        break; // the flows build on each other
      }
    }
  } finally {
    await browser.close();
    await app.close();
    await ctx.cloud.stop();
    await rm(appDir, { recursive: true, force: true });
    await rm(dataDir, { recursive: true, force: true });
  }
  console.log(failures ? `account e2e: ${failures} failed` : "account e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
