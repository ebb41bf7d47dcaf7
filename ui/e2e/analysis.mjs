// Analysis mode end to end in real Chromium: the real cloud service answers
// on a scripted model and reads the work folder through the real local
// worker. The test asks about a file (the model reads it, then answers),
// watches the answer stream, starts a new analysis, finds the old one in the
// history by a search, reads it, and deletes it. Then it sends four images
// of the largest size, stops an answer midway (a reload shows only what was
// seen, marked as interrupted) and has two messages refused without losing
// their text. Screenshots go to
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

const MAX_IMAGE_BYTES = 6 * 1024 * 1024;
const LONG_ANSWER =
  "O contrato tem doze cláusulas. A primeira trata do aluguel, a segunda do reajuste, " +
  "a terceira das garantias e as demais das obrigações de cada parte até o fim do prazo.";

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

    // four images of the largest size allowed, on a profile that reads images
    const [profile] = await api.get("/api/model-profiles");
    await api.request("PUT", `/api/model-profiles/${profile.id}`, {
      ...profile,
      supports_vision: true,
    });
    model.push(say("Recebi as quatro imagens."));
    await page.getByTestId("analysis-file-input").setInputFiles(
      [1, 2, 3, 4].map((n) => ({
        name: `tela-${n}.png`,
        mimeType: "image/png",
        buffer: Buffer.alloc(MAX_IMAGE_BYTES, n),
      })),
    );
    await page.getByRole("img", { name: "tela-4.png" }).waitFor();
    await box.fill("Compare as telas.");
    await box.press("Enter");
    await conversation.getByText("Recebi as quatro imagens.").waitFor({ timeout: 60_000 });
    await conversation.getByText("4 imagem(ns) anexada(s)").waitFor();
    const imageParts = (model.requests.at(-1).messages.at(-1).content ?? []).filter(
      (part) => part.type === "image_url",
    );
    check(
      imageParts.length === 4 &&
        imageParts.every((p) => p.image_url.url.length > (MAX_IMAGE_BYTES / 3) * 4),
      `the model got ${imageParts.length} images`,
    );
    await shot("large-images");

    // stopped midway: the model's call ends, and a reload shows only what was seen
    model.push(say(LONG_ANSWER, { size: 12, holdAt: { name: "parar", after: 3 } }));
    await box.fill("Explique o contrato inteiro.");
    await box.press("Enter");
    await model.reached("parar");
    const streaming = conversation.locator("article.streaming");
    await until(
      () => streaming.textContent().catch(() => ""),
      (t) => t === LONG_ANSWER.slice(0, 36),
      "the first pieces show",
    );
    const seen = (await streaming.textContent()).trim();
    await page.getByRole("button", { name: "Parar" }).click();
    await model.waitHungUp(1, 5000);
    model.release("parar");
    await conversation.getByText("Resposta interrompida").waitFor();
    await page.reload();
    const stopped = conversation.locator("article.by-agent").last();
    await stopped.getByText("Resposta interrompida").waitFor();
    check(
      (await stopped.locator(".markdown-body").textContent()).trim() === seen,
      `after the reload the answer reads ${await stopped.textContent()}`,
    );
    await until(
      () => api.get("/api/conversa"),
      (c) => c.mensagens.at(-1).content === seen && c.mensagens.at(-1).interrompida === true,
      "the service keeps only the seen text, marked as interrupted",
    );
    await shot("stopped-reloaded");

    // refused, by the service or on the way: Portuguese, and the text stays to send again
    const refusals = [
      { text: "x".repeat(100_001), alert: "A mensagem é longa demais." },
      {
        text: "Uma pergunta que não sai daqui.",
        alert: "A mensagem não chegou ao Zavo — verifique a conexão e tente de novo.",
        cut: true,
      },
    ];
    for (const r of refusals) {
      if (r.cut) await page.route("**/api/conversa/mensagem", (route) => route.abort());
      await box.fill(r.text);
      await box.press("Enter");
      await until(
        () =>
          conversation
            .getByRole("alert")
            .textContent()
            .catch(() => ""),
        (t) => t === r.alert,
        `the refusal reads ${r.alert}`,
      );
      check((await box.inputValue()) === r.text, "the composer lost the text");
      if (r.cut) await page.unroute("**/api/conversa/mensagem");
    }
    await shot("refused");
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
