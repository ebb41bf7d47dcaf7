// Analysis mode end to end in real Chromium: the real cloud service answers
// on a scripted model and reads the work folder through the real local
// worker. The test asks about a file (the model reads it, then answers),
// watches the answer stream, starts a new analysis, finds the old one in the
// history by a search, reads it, and deletes it. Screenshots go to
// ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/analysis.mjs
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, say } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder, startTaskBench } from "./taskSupport.mjs";
import { lastToolResult, userTexts } from "./tasksPage.mjs";

const FILES = {
  "contratos/aluguel.txt": "Contrato de aluguel\nValor mensal: R$ 2.500,00\nVencimento: dia 10\n",
  "notas.md": "# Notas\n\n- revisar o reajuste\n",
};

// a 2×2 PNG
const PIXEL =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAE0lEQVR4nGNQufX20U5bBiAGsgA0cAeHhwFupAAAAABJRU5ErkJggg==";

const QUESTION = "Qual o valor do aluguel e quando vence?";
const ANSWER =
  "O aluguel é de **R$ 2.500,00** por mês, com vencimento no **dia 10** " +
  "(arquivo `contratos/aluguel.txt`).\n\n| Item | Valor |\n|---|---|\n| Aluguel | R$ 2.500,00 |";

async function main() {
  const shotsDir =
    process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-analysis-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({
    files: FILES,
    viewport: { width: 1280, height: 820 },
    steps: [
      call("file_read", { path: "contratos/aluguel.txt" }),
      // the answer waits before it starts (the tool label shows) and midway (text shows)
      say(ANSWER, { size: 9, holdBefore: "lido", holdAt: { name: "meio", after: 4 } }),
    ],
  });
  const { page, model, api } = bench;
  const panel = page.locator(".agent-shell");
  const shot = async (name, theme = "dark") => {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shotsDir, `analysis-${name}.png`) });
    await panel.screenshot({ path: join(shotsDir, `analysis-${name}-panel.png`) });
  };
  const conversation = page.getByRole("log", { name: "Conversa da análise" });
  const status = page.getByRole("status").filter({ hasText: "… (" });
  let failed = false;
  try {
    await chooseWorkFolder(bench);
    await page.getByRole("tab", { name: "Análise" }).click();
    // the notice is Markdown: its bold part arrives with the renderer
    await page.locator(".analysis-notice strong").getByText("sem a proteção de dados").waitFor();
    await page.getByText("Pergunte o que quiser sobre os arquivos desta pasta").waitFor();
    await shot("opened");

    // a question whose answer reads a file: the tool runs, then the text streams
    const box = page.getByRole("textbox", { name: "Mensagem da análise" });
    await box.fill(QUESTION);
    await box.press("Enter");
    await model.reached("lido");
    await until(
      () => status.textContent().catch(() => ""),
      (t) => /^lendo arquivo… \(\d+ s\)$/.test(t),
      "the activity line names the tool",
    );
    check(
      await page.getByRole("button", { name: "Parar" }).isVisible(),
      "no stop button while streaming",
    );
    model.release("lido");
    await model.reached("meio");
    await until(
      () =>
        conversation
          .locator("article.streaming")
          .textContent()
          .catch(() => ""),
      (t) => t.startsWith("O aluguel é de"),
      "the answer streams in",
    );
    await shot("streaming");
    model.release("meio");
    const answer = conversation.locator("article.by-agent").last();
    await answer.getByRole("table").waitFor();
    await status.waitFor({ state: "detached" });
    check(
      (await answer.textContent()).includes("com vencimento no dia 10"),
      `the answer shows ${await answer.textContent()}`,
    );
    check(userTexts(model.requests[0]).at(-1) === QUESTION, "the model got another question");
    check(
      lastToolResult(model.requests[1]).includes("Valor mensal: R$ 2.500,00"),
      `the tool read ${lastToolResult(model.requests[1]).slice(0, 200)}`,
    );
    await shot("answer");
    await shot("answer-light", "light");

    // a new analysis sends the current one to the history
    await page.getByRole("button", { name: "Nova análise" }).click();
    await page.getByText("Pergunte o que quiser sobre os arquivos desta pasta").waitFor();
    check((await conversation.locator("article").count()) === 0, "the old messages stay");
    await until(
      () => api.get("/api/conversa/historico"),
      (h) => h.conversas.length === 1,
      "the service keeps the former analysis",
    );

    // found by a search, read, deleted
    await page.getByRole("button", { name: "Análises anteriores" }).click();
    const history = page.getByRole("region", { name: "Análises anteriores" });
    const search = history.getByPlaceholder("Buscar nas análises…");
    await search.fill("vencimento");
    await history.getByText(/· \d+ ocorrências?$/).waitFor();
    const row = history.locator("li").filter({ hasText: QUESTION });
    await row.waitFor();
    check(
      /vencimento/i.test(await row.locator(".analysis-history-excerpt").first().textContent()),
      "the row shows no excerpt with the match",
    );
    await shot("history-search");
    await search.fill("inexistente");
    await history.getByText('Nenhuma análise com "inexistente".').waitFor();
    await search.fill("vencimento");
    await row.getByRole("button", { name: QUESTION }).click();
    await history.getByText(/— só leitura$/).waitFor();
    await history.getByRole("table").waitFor();
    await shot("read-only");
    await history.getByRole("button", { name: "Voltar à lista" }).click();

    let asked = "";
    page.once("dialog", (dialog) => {
      asked = dialog.message();
      void dialog.accept();
    });
    await row.getByRole("button", { name: "Apagar esta análise do histórico" }).click();
    await row.waitFor({ state: "detached" });
    check(
      asked === `Apagar a análise "${QUESTION}" do histórico? Não dá para desfazer.`,
      `the confirmation asked ${asked}`,
    );
    await until(
      () => api.get("/api/conversa/historico"),
      (h) => h.conversas.length === 0,
      "the service deleted the analysis",
    );
    await shot("deleted");

    // an image alone, on a model profile without vision: the service refuses it
    await page.getByRole("button", { name: "Análises anteriores" }).click();
    await page.getByTestId("analysis-file-input").setInputFiles({
      name: "recibo.png",
      mimeType: "image/png",
      buffer: Buffer.from(PIXEL, "base64"),
    });
    await page.getByRole("img", { name: "recibo.png" }).waitFor();
    await shot("attached");
    await page.getByRole("button", { name: "Enviar", exact: true }).click();
    await conversation.getByText("O que você vê nesta imagem?").waitFor();
    await conversation.getByText("1 imagem(ns) anexada(s)").waitFor();
    const alert = conversation.getByRole("alert");
    await alert.waitFor();
    check(
      (await alert.textContent()).includes("não lê imagens"),
      `the error reads ${await alert.textContent()}`,
    );
    check(!(await page.getByRole("img", { name: "recibo.png" }).isVisible()), "still attached");
    await shot("image-refused");
    check(bench.pageErrors.length === 0, `uncaught in the page: ${bench.pageErrors.join(" | ")}`);
  } catch (err) {
    failed = true;
    console.log(`FAIL ${err.stack ?? err}`);
    await shot("failure").catch(() => undefined);
    model.releaseWaiting();
  } finally {
    await bench.stop();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failed ? "analysis e2e: failed" : "analysis e2e: ok");
  process.exitCode = failed ? 1 : 0;
}

await main();
