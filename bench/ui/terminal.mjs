// Terminal panel figures in headless Chromium with the real local worker on
// loopback: the time for 1 MB of output (`seq 1 150000`) to reach the screen
// (target < 1 s) with the main-thread tasks over 50 ms meanwhile (target
// none), and keystroke-to-echo times (median target < 30 ms), with the part
// until the echo's message arrives on the socket.
// Usage: node bench/ui/terminal.mjs   (after building zavo-cloud and zavo-worker)
import { chooseWorkFolder, startTaskBench } from "../../ui/e2e/taskSupport.mjs";
import { terminalPanel } from "../../ui/e2e/terminalPage.mjs";
import { until } from "../../ui/e2e/support.mjs";

const KEYS = 60;
const ROUNDS = 3;

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) =>
  sorted(values)[Math.min(values.length - 1, Math.floor(values.length * q))];
const ms = (value) => `${value.toFixed(1)} ms`;

/** Starts watching the page: long tasks, and the moment a text shows on the terminal's screen. */
async function instrument(page) {
  await page.evaluate(() => {
    window.benchLong = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.benchLong.push(entry.duration);
    }).observe({ type: "longtask" });
  });
}

/** Runs `seq` and gives the time from the Enter key to its last line on screen. */
async function outputRound(page, round) {
  const marker = `fim-${round}`;
  await page.evaluate((marker) => {
    window.benchLong = [];
    window.benchOutput = new Promise((resolve) => {
      let start = 0;
      const rows = document.querySelector(".terminal-host .xterm-rows");
      const done = new RegExp(`^${marker}-2\\s*$`, "m");
      const seen = () => {
        const text = [...rows.children].map((row) => row.textContent).join("\n");
        if (start && done.test(text.replace(/\u00a0/g, " "))) {
          observer.disconnect();
          resolve({ elapsed: performance.now() - start, long: [...window.benchLong] });
        }
      };
      const observer = new MutationObserver(seen);
      observer.observe(rows, { childList: true, subtree: true, characterData: true });
      const onEnter = (event) => {
        if (event.key !== "Enter") return;
        start = performance.now();
        document.removeEventListener("keydown", onEnter, { capture: true });
      };
      document.addEventListener("keydown", onEnter, { capture: true });
      // a run that never shows its end is reported, not waited for
      setTimeout(() => {
        observer.disconnect();
        resolve({ elapsed: NaN, long: [...window.benchLong] });
      }, 30_000);
    });
  }, marker);
  await page.keyboard.type(`seq 1 150000; echo ${marker}-$((1+1))`);
  await page.keyboard.press("Enter");
  return page.evaluate(() => window.benchOutput);
}

/** Types letters one at a time and gives each one's time from key to screen. */
async function echoTimes(page, term) {
  const marker = "#eco-";
  await page.keyboard.type(marker);
  await until(
    () => term.screen(),
    (t) => t.includes(marker),
    "the marker echoed",
  );
  await page.evaluate((marker) => {
    const rows = document.querySelector(".terminal-host .xterm-rows");
    window.benchEcho = { typed: marker, start: 0, times: [] };
    window.benchEcho.net = [];
    new MutationObserver(() => {
      const echo = window.benchEcho;
      if (!echo.start) return;
      const text = [...rows.children].map((row) => row.textContent).join("\n");
      if (text.includes(echo.typed)) {
        echo.times.push(performance.now() - echo.start);
        echo.start = 0;
      }
    }).observe(rows, { childList: true, subtree: true, characterData: true });
    document.addEventListener(
      "keydown",
      (event) => {
        if (event.key.length !== 1) return;
        window.benchEcho.typed += event.key;
        window.benchEcho.start = performance.now();
        window.benchEcho.waitingMessage = true;
      },
      { capture: true },
    );
  }, marker);
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
    await page.waitForFunction((count) => window.benchEcho.times.length >= count, i + 1, {
      timeout: 5000,
    });
  }
  const times = await page.evaluate(() => window.benchEcho);
  await page.keyboard.press("Control+U");
  return times;
}

async function main() {
  const bench = await startTaskBench({ files: { "leia.txt": "olá\n" } });
  try {
    const { page } = bench;
    const term = terminalPanel(page);
    // notes when the first socket message after a keystroke arrives
    await page.context().addInitScript(() => {
      const Native = window.WebSocket;
      window.WebSocket = class extends Native {
        constructor(...args) {
          super(...args);
          this.addEventListener("message", () => {
            const echo = window.benchEcho;
            if (!echo?.waitingMessage) return;
            echo.waitingMessage = false;
            echo.net.push(performance.now() - echo.start);
          });
        }
      };
    });
    await page.reload();
    await page.waitForFunction(
      () => document.querySelector(".root-view")?.getAttribute("data-state") === "workbench",
    );
    await chooseWorkFolder(bench);
    await term.open();
    await term.connected();
    await page.locator(".terminal-host").click();
    await instrument(page);

    const rounds = [];
    for (let round = 0; round < ROUNDS; round++) {
      rounds.push(await outputRound(page, round));
      await page.keyboard.type("clear\n");
    }
    for (const [i, { elapsed, long }] of rounds.entries()) {
      const over = long.filter((d) => d > 50);
      console.log(
        `1 MB of output (seq 1 150000), round ${i + 1}: ${ms(elapsed)} to the screen` +
          ` (target < 1000 ms); long tasks > 50 ms: ${over.length}` +
          (over.length ? ` (longest ${ms(Math.max(...over))})` : "") +
          " (target 0)",
      );
    }

    const { times: echoes, net } = await echoTimes(page, term);
    console.log(
      `keystroke to echo, ${echoes.length} keys: median ${ms(quantile(echoes, 0.5))}` +
        ` (target < 30 ms), p90 ${ms(quantile(echoes, 0.9))}, max ${ms(Math.max(...echoes))}`,
    );
    console.log(
      `  of which keystroke to the echo's socket message: median ${ms(quantile(net, 0.5))},` +
        ` p90 ${ms(quantile(net, 0.9))}; the rest is the widget's next drawn frame`,
    );
  } finally {
    await bench.stop();
  }
}

await main();
