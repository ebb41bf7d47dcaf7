// Credits end to end in real Chromium, in package mode: the status bar's
// chip, the "$" button, a package bought with the service's test payment
// provider on its own page (opened as a new window, as outside the desktop
// host), the balance rising once however often the payment is checked, and
// the purchase history. Screenshots go to ZAVO_E2E_SHOTS (default: a new
// temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/credits.mjs
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { say } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { taskPage } from "./tasksPage.mjs";

const WELCOME = 1000;
const SUPPORT = "suporte@zavo.exemplo";
// the scripted model's 1 200 prompt and 300 answer tokens at these prices: 12 + 30
const ANSWER_CREDITS = 42;

function scenarios(bench, ui) {
  const { page } = bench;
  const chip = () => page.locator(".status-bar .credit-chip");
  const dialog = () => page.getByRole("dialog", { name: "Comprar créditos" });
  const balance = async () => (await bench.api.get("/api/credits")).saldo;

  return {
    async "package mode shows the chip and the $ button, not the assistant"() {
      await until(
        () => chip().textContent(),
        (t) => t?.trim() === `${WELCOME} créditos`,
        "chip",
      );
      check(
        (await chip().getAttribute("title")) ===
          "Créditos Zavo disponíveis — clique para comprar mais",
        "the chip's tooltip",
      );
      await page.getByRole("button", { name: "Comprar créditos" }).waitFor();
      check(
        (await page.getByRole("button", { name: "Alternar Assistente de Setup" }).count()) === 0,
        "the set-up assistant button shows in package mode",
      );
    },

    async "a package bought on the payment page is credited once"() {
      await page.getByRole("button", { name: "Comprar créditos" }).click();
      const packages = dialog().getByRole("group", { name: "Pacotes" });
      await packages.getByRole("button", { name: "R$ 50 · 5.500 créditos" }).waitFor();
      check(
        (await packages.getByRole("button", { pressed: true }).textContent()) ===
          "R$ 50 · 5.500 créditos",
        "the package of id 50 is not preselected",
      );
      await dialog().getByRole("link", { name: SUPPORT }).waitFor();
      await ui.shot("credits-dialog-dark");
      await dialog().getByRole("button", { name: "Cartão" }).click();

      // outside the host the payment page opens as a new window of the browser
      const paymentPage = page.context().waitForEvent("page");
      await dialog().getByRole("button", { name: "Ir para o pagamento" }).click();
      const payment = await paymentPage;
      await payment.waitForLoadState();
      check(payment.url().startsWith(`${bench.cloud.url}/api/pagar/`), `opened ${payment.url()}`);
      await dialog()
        .getByText(
          "Pagamento aberto no navegador. Assim que ele for confirmado, os créditos entram sozinhos e esta janela avisa.",
        )
        .waitFor();
      const pending = await bench.api.get("/api/pagamentos");
      check(pending.length === 1 && pending[0].status === "pendente", JSON.stringify(pending));
      check(pending[0].forma === "cartao", `method sent: ${pending[0].forma}`);

      await payment.getByRole("button", { name: "Confirmar pagamento" }).click();
      await payment.getByRole("heading", { name: "Pagamento confirmado" }).waitFor();
      await payment.close();

      // the automatic check finds it within a few seconds
      await dialog()
        .getByText("Pagamento confirmado: +5.500 créditos. Seu saldo já foi atualizado.")
        .waitFor({ timeout: 20_000 });
      await until(
        () => chip().textContent(),
        (t) => t?.trim() === `${WELCOME + 5500} créditos`,
        "the chip shows the new balance",
      );
      for (let i = 0; i < 3; i++) {
        await dialog().getByRole("button", { name: "Verificar pagamento" }).click();
        await dialog().getByRole("button", { name: "Verificar pagamento" }).isEnabled();
      }
      await until(
        () => dialog().getByRole("button", { name: "Verificar pagamento" }).isEnabled(),
        Boolean,
        "the last check ended",
      );
      check((await balance()) === WELCOME + 5500, `balance after checks: ${await balance()}`);
      check(
        (await chip().textContent()).trim() === `${WELCOME + 5500} créditos`,
        "the chip moved again",
      );
    },

    async "the history lists the purchase and the use since the top-up"() {
      await dialog().getByRole("button", { name: "Histórico" }).click();
      await dialog().getByRole("heading", { name: "Histórico de compras" }).waitFor();
      const rows = dialog().locator(".compra-historico-lista li");
      await rows.first().waitFor();
      check((await rows.count()) === 1, `rows: ${await rows.count()}`);
      const cells = await rows.first().locator("span").allTextContents();
      check(
        cells[0] === "Cartão · pago" && cells[1] === "R$ 50.00" && cells[2] === "+5.500",
        `row: ${cells}`,
      );
      check(/^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}$/.test(cells[3]), `date: ${cells[3]}`);
      await dialog()
        .getByText(/^Créditos usados desde a última recarga \(.+\): 0$/)
        .waitFor();
      await dialog()
        .getByText(/créditos vencem em \d{2}\/\d{2}\/\d{4} \(validade de 30 dias\)\.$/)
        .waitFor();
      await ui.shot("credits-history-dark");
      // the dialog covers the status bar: the switch is pressed directly
      await page.getByRole("button", { name: "Alternar tema claro" }).dispatchEvent("click");
      await ui.shot("credits-history-light");
      await dialog().getByRole("button", { name: "Voltar" }).click();
      await ui.shot("credits-dialog-light");
      await dialog().getByRole("button", { name: "Fechar" }).click();
      await dialog().waitFor({ state: "detached" });
      await ui.shot("credits-statusbar-light");
      await page.getByRole("button", { name: "Alternar tema escuro" }).click();
    },

    async "an analysis answer runs on the package's model and is charged"() {
      const before = await balance();
      await chooseWorkFolder(bench);
      await page.getByRole("tab", { name: "Análise" }).click();
      const asked = bench.model.requests.length;
      bench.model.push(say("A pasta tem um arquivo de notas."));
      const box = page.getByRole("textbox", { name: "Mensagem da análise" });
      await box.fill("O que tem nesta pasta?");
      await box.press("Enter");
      await page.getByText(`${ANSWER_CREDITS} crédito(s) nesta resposta`).waitFor();
      const request = bench.model.requests[asked];
      check(request?.model === "modelo-do-pacote", `model asked: ${request?.model}`);
      check((await balance()) === before - ANSWER_CREDITS, `balance: ${await balance()}`);
      // the balance follows on the next focus of the window
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await until(
        () => chip().textContent(),
        (t) => t?.trim() === `${before - ANSWER_CREDITS} créditos`,
        "the chip shows the charge",
      );
      const row = page.locator(".recent-tasks-table tr", { hasText: "Análise" });
      await row.waitFor();
      const cells = await row.locator("td").allTextContents();
      check(cells[2] === "—" && cells[3] === String(ANSWER_CREDITS), `row: ${cells}`);
      await ui.shot("credits-analysis-dark");
    },
  };
}

async function main() {
  const shotsDir = process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-credits-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({
    profile: false,
    files: { "notas.md": "# Notas\n" },
    cloudConfig: (model) => ({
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
  });
  const ui = taskPage(bench.page, shotsDir);
  let failures = 0;
  try {
    failures += await runScenarios(bench, scenarios(bench, ui), { shoot: ui.shot });
  } finally {
    await bench.stop();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `credits e2e: ${failures} failed` : "credits e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
