// The terminal panel end to end in real Chromium with the real local worker:
// the user opens the panel, runs commands in a shell in the work folder and
// reads the answers on screen, resizes the window, opens a second tab,
// closes the first; a page of another origin cannot reach the sessions.
// Screenshots in both themes go to ZAVO_E2E_SHOTS (default: a new temporary folder).
// Run after building zavo-cloud and zavo-worker: node ui/e2e/terminal.mjs
import { mkdirSync, mkdtempSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, listen, until } from "./support.mjs";
import { chooseWorkFolder, runScenarios, startTaskBench } from "./taskSupport.mjs";
import { taskPage } from "./tasksPage.mjs";
import { terminalPanel } from "./terminalPage.mjs";

/** The `stty size` answer after a marker: rows and columns. */
async function ttySize(bench, term, marker) {
  await bench.page.keyboard.type(`echo ${marker}-$((1+1)); stty size\n`);
  const text = await until(
    () => term.screen(),
    (t) => new RegExp(`${marker}-2\\n(\\d+) (\\d+)`).test(t),
    `the size after ${marker}`,
  );
  const [, rows, cols] = text.match(new RegExp(`${marker}-2\\n(\\d+) (\\d+)`));
  return { rows: Number(rows), cols: Number(cols) };
}

function scenarios(bench, ui) {
  const { page } = bench;
  const term = terminalPanel(page);
  const sessions = [];
  page.on("response", async (response) => {
    if (response.url().endsWith("/terminal/sessions") && response.request().method() === "POST") {
      sessions.push(await response.json().catch(() => null));
    }
  });
  const bothThemes = async (name) => {
    await ui.shot(`${name}-dark`);
    // the theme switch may sit under an open dialog: pressed directly
    await page.getByRole("button", { name: "Alternar tema claro" }).dispatchEvent("click");
    await ui.shot(`${name}-light`);
    await page.getByRole("button", { name: "Alternar tema escuro" }).dispatchEvent("click");
  };

  return {
    async "choose the work folder, open the panel: a shell starts there by itself"() {
      await chooseWorkFolder(bench);
      await term.open();
      await term.tabs().first().waitFor();
      await term.connected();
      const [label] = await term.labels();
      const shell = sessions[0]?.shell;
      check(shell && label === `${shell} 1`, `the tab reads ${label} for the shell ${shell}`);
      const title = await page
        .locator(".status-bar")
        .getByRole("button", { name: "Terminal" })
        .getAttribute("title");
      check(title === "Abrir o terminal do sistema na pasta de trabalho", `status title ${title}`);
    },

    async "commands run in the work folder and their answers show on screen"() {
      await page.locator(".terminal-host").click();
      await page.keyboard.type("echo zavo-$((40+2)); pwd\n");
      const text = await until(
        () => term.screen(),
        (t) => /^zavo-42$/m.test(t) && t.includes(bench.work),
        "the echo and pwd answers",
      );
      check(new RegExp(`^${bench.work}$`, "m").test(text), `pwd printed ${text}`);
      await bothThemes("terminal");
    },

    async "a resized window gives the shell the new size"() {
      const before = await ttySize(bench, term, "antes");
      await page.setViewportSize({ width: 1200, height: 800 });
      const after = await until(
        () => ttySize(bench, term, `depois${Date.now() % 1000}`),
        (size) => size.cols !== before.cols,
        "the shell sees the narrower window",
        20,
      );
      check(after.cols < before.cols, `columns ${before.cols} → ${after.cols}`);
      await page.setViewportSize({ width: 1440, height: 900 });
    },

    async "a second tab starts a second shell and takes the keyboard at once"() {
      await page.getByRole("button", { name: "Novo terminal" }).click();
      const tab = term.tab(`${await until(() => sessions[1]?.shell, Boolean, "the shell")} 2`);
      await tab.waitFor();
      // typed as soon as the tab shows, most often before its socket is open
      await page.keyboard.type("echo cedo-$((2+2))\n");
      check((await tab.getAttribute("aria-selected")) === "true", "the new tab is not active");
      await until(
        () => term.screen(),
        (t) => /^cedo-4$/m.test(t),
        "the early keystrokes ran",
      );
      check(!(await term.screen()).includes("zavo-42"), "the new tab shows the first shell");
    },

    async "closing the first tab keeps the second; a new one is numbered after the count"() {
      const first = `${sessions[0].shell} 1`;
      const second = `${sessions[1].shell} 2`;
      await page.getByRole("button", { name: `Fechar terminal ${first}` }).click();
      await term.tab(first).waitFor({ state: "detached" });
      check(JSON.stringify(await term.labels()) === JSON.stringify([second]), "tabs left");
      check((await term.tab(second).getAttribute("aria-selected")) === "true", "active tab");
      await page.locator(".terminal-host").click();
      await page.keyboard.type("echo segue-$((3+3))\n");
      await until(
        () => term.screen(),
        (t) => /^segue-6$/m.test(t),
        "the second shell answers",
      );
      const killed = await fetch(
        `${bench.worker.url}/terminal/sessions/${sessions[0].session_id}?chave=${sessions[0].chave}`,
        { method: "DELETE", headers: bench.worker.auth },
      );
      check(killed.status === 404, `the closed session still exists: ${killed.status}`);

      await page.getByRole("button", { name: "Novo terminal" }).click();
      const third = await until(() => sessions[2]?.shell, Boolean, "the third shell");
      await term.tab(`${third} 2`).nth(1).waitFor();
      await term.connected();
      // closing the active tab hands over to the first one
      await page
        .getByRole("button", { name: `Fechar terminal ${second}` })
        .nth(1)
        .click();
      await until(
        () => term.labels(),
        (l) => l.length === 1,
        "one tab left",
      );
      await term.connected();
      await page.locator(".terminal-host").click();
      await page.keyboard.type("echo de-volta\n");
      await until(
        () => term.screen(),
        (t) => /^de-volta$/m.test(t),
        "the remaining shell answers",
      );
    },

    async "a page of another origin cannot open a shell nor reach a session"() {
      const known = sessions[1];
      const foreign = createServer((req, res) => {
        res.writeHead(200, { "Content-Type": "text/html" });
        res.end("<!doctype html><title>outra</title>");
      });
      const foreignUrl = await listen(foreign);
      const other = await page.context().newPage();
      try {
        await other.goto(foreignUrl);
        const outcome = await other.evaluate(
          async ({ worker, id, chave, cwd }) => {
            const socket = await new Promise((resolve) => {
              const ws = new WebSocket(
                `${worker.replace(/^http/, "ws")}/terminal?session_id=${id}&chave=${chave}`,
              );
              ws.onopen = () => resolve("opened");
              ws.onclose = () => resolve("refused");
              setTimeout(() => resolve("timeout"), 5000);
            });
            const created = await fetch(`${worker}/terminal/sessions`, {
              method: "POST",
              headers: { "Content-Type": "text/plain" },
              body: JSON.stringify({ cwd }),
            }).then(
              (r) => `status ${r.status}`,
              () => "blocked",
            );
            return { socket, created };
          },
          { worker: bench.worker.url, id: known.session_id, chave: known.chave, cwd: bench.work },
        );
        check(outcome.socket === "refused", `foreign socket: ${outcome.socket}`);
        check(outcome.created === "blocked", `foreign session: ${outcome.created}`);
      } finally {
        await other.close();
        await new Promise((resolve) => foreign.close(resolve));
      }
      // the worker's own record of those attempts
      check(
        /"terminal_created"/.test(bench.worker.log()) &&
          (bench.worker.log().match(/"terminal_created"/g) ?? []).length === sessions.length,
        "a shell was started for the foreign page",
      );
    },
  };
}

async function main() {
  const shotsDir =
    process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-terminal-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench({ files: { "leia.txt": "olá\n" } });
  const ui = taskPage(bench.page, shotsDir);
  let failures = 0;
  try {
    failures += await runScenarios(bench, scenarios(bench, ui), { shoot: ui.shot });
  } finally {
    await bench.stop();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `terminal e2e: ${failures} failed` : "terminal e2e: ok");
  process.exitCode = failures ? 1 : 0;
}

await main();
