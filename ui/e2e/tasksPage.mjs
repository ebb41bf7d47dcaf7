// What the task-flow browser tests do on the page, by the texts and roles
// a user sees: the composer, the conversation, the review card, the question
// box and the task controls.
import { join } from "node:path";

export const COMPOSER_PLACEHOLDER = "Descreva a tarefa em linguagem natural…";

/** The newest user texts of a recorded model request. */
export function userTexts(request) {
  return (request?.messages ?? [])
    .filter((m) => m.role === "user")
    .map((m) => (typeof m.content === "string" ? m.content : JSON.stringify(m.content)));
}

export const isAudit = (request) =>
  (request?.messages ?? []).some(
    (m) => m.role === "system" && String(m.content).includes("crítico independente"),
  );

/** A step filter: only requests of the task whose user text holds `phrase`. */
export const forTask = (phrase) => (request) =>
  !isAudit(request) && userTexts(request).some((t) => t.includes(phrase));

/** The result the engine gave the model for its newest tool call. */
export function lastToolResult(request) {
  const tools = (request?.messages ?? []).filter((m) => m.role === "tool");
  return String(tools.at(-1)?.content ?? "");
}

export function taskPage(page, shotsDir) {
  const composer = () => page.getByPlaceholder(COMPOSER_PLACEHOLDER);
  const button = (name, exact = true) => page.getByRole("button", { name, exact });
  const reviewCard = () => page.locator("article.review-card");
  return {
    page,
    composer,
    button,
    reviewCard,
    /** Visible text anywhere on the page. */
    text: (text, exact = false) => page.getByText(text, { exact }).first(),

    async shot(name) {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(shotsDir, `tasks-${name}.png`) });
    },

    /** Writes the request in the composer and sends it with Enter. */
    async send(text) {
      const box = composer();
      await box.click();
      await box.fill(text);
      await box.press("Enter");
    },

    /** Forgets the active task, so the next send starts a new one. */
    async newChat() {
      await button("Novo chat").click();
    },

    /** The review card's button of the change shown (Aprovar, Rejeitar, Desfazer (undo)). */
    decide: (name) => reviewCard().getByRole("button", { name, exact: true }).click(),

    /** The question box of the pending question. */
    questionBox: () => page.getByRole("region", { name: "Pergunta do Zavo" }),
  };
}
