// Live activity figures in headless Chromium, on a task of 5 000 events fed
// through the store's event stream: script time to append one more event
// (median, target < 4 ms), long tasks over 50 ms while 100 stream chunks a
// second arrive (target none), and the timers and DOM changes per second
// while the task stands still (timers only where a shown time changes).
// Also saves pictures of the region in both themes.
// Usage: node bench/ui/activity.mjs   (PICTURE_ONLY=1: only the pictures)
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { launchChromium, repoDir, serveDir } from "../../ui/e2e/support.mjs";

const EVENTS = 5000;
const APPENDS = 200;
const STREAM_SECONDS = 5;
const CHUNK_MS = 10;
const QUIET_SECONDS = 4;

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) =>
  sorted(values)[Math.min(values.length - 1, Math.floor(values.length * q))];
const ms = (value) => `${value.toFixed(2)} ms`;

async function appendTimes(page, kind) {
  return page.evaluate(
    async ({ kind, count }) => {
      const times = [];
      for (let i = 0; i < count; i++) {
        times.push(window.bench.appendOne(kind));
        // let the frame that follows each event happen, as with a real stream
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      }
      return times;
    },
    { kind, count: APPENDS },
  );
}

async function scriptDuration(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "ScriptDuration").value * 1000;
}

async function appendFigures(page, cdp) {
  const { rows, ms: first } = await page.evaluate((n) => window.bench.seed(n), EVENTS);
  console.log(`task of ${EVENTS} events: ${rows} rows, first shown in ${ms(first)}`);
  await page.evaluate(() => window.bench.expandFirstGroups(20));
  await appendTimes(page, "tool"); // warm-up
  for (const [kind, label] of [
    ["tool", "a call of the tool already running (grows the last group)"],
    ["newTool", "a call of another tool (new group)"],
    ["stream", "a streamed chunk"],
  ]) {
    const before = await scriptDuration(cdp);
    const pairs = await appendTimes(page, kind);
    const perEvent = ((await scriptDuration(cdp)) - before) / APPENDS;
    const times = pairs.map(([script]) => script);
    const layout = pairs.map(([, then]) => then);
    console.log(
      `append ${label}: script median ${ms(quantile(times, 0.5))}, p95 ${ms(quantile(times, 0.95))} ` +
        `(engine script time ${ms(perEvent)} per event; target: median < 4 ms); ` +
        `then style and layout median ${ms(quantile(layout, 0.5))}`,
    );
  }
}

/** Main-thread tasks of the page over 50 ms in a trace: wall time and CPU time (ms). */
function longTasksIn(trace) {
  const { traceEvents } = JSON.parse(trace.toString());
  const main = new Set(
    traceEvents
      .filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain")
      .map((e) => `${e.pid}:${e.tid}`),
  );
  return traceEvents
    .filter((e) => e.name === "RunTask" && e.ph === "X" && main.has(`${e.pid}:${e.tid}`))
    .filter((e) => e.dur > 50_000)
    .map((e) => ({ wall: e.dur / 1000, cpu: (e.tdur ?? e.dur) / 1000 }));
}

const streamFor = (page) =>
  page.evaluate(({ seconds, every }) => window.bench.streamFor(seconds, every), {
    seconds: STREAM_SECONDS,
    every: CHUNK_MS,
  });

/**
 * Once as is, counting long tasks with the page's own observer; once traced,
 * to tell the CPU time of each long task from time the loaded machine took.
 */
async function streamFigures(browser, page) {
  const result = await streamFor(page);
  console.log(
    `${result.sent} chunks in ${STREAM_SECONDS} s (text grown to ${result.chars} characters): ` +
      `${result.longTasks.length} long tasks over 50 ms of wall time (target 0)`,
  );
  await browser.startTracing(page, {
    categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"],
  });
  await streamFor(page);
  const traced = longTasksIn(await browser.stopTracing());
  const cpu = traced.map((t) => t.cpu);
  console.log(
    `  again, traced: ${traced.length} tasks over 50 ms of wall time; of CPU time ` +
      `${cpu.filter((t) => t > 50).length} over 50 ms (target 0), the longest ` +
      `${ms(Math.max(0, ...cpu))}; the rest of their time the machine ran other work`,
  );
}

async function quietFigures(page) {
  const scenes = [
    ["a live step, task running", () => window.bench.push("file_read", { status: "running" })],
    [
      "steps finished, task running (status-bar time moves)",
      () => window.bench.push("file_read", { status: "done" }),
    ],
    [
      "no news for 25 s (stale indicator counts)",
      () => window.bench.push("file_read", { status: "done", ageSeconds: 25 }),
    ],
    [
      "task waiting for the user",
      () => {
        window.bench.push("ask_user", { status: "awaiting_confirmation" });
        window.bench.setStatus("awaiting_confirmation");
      },
    ],
    ["task paused", () => window.bench.setStatus("paused")],
  ];
  console.log(`per second, over ${QUIET_SECONDS} s with no new event:`);
  for (const [label, setUp] of scenes) {
    await page.evaluate(setUp);
    const { timers, region, bar } = await page.evaluate(
      (s) => window.bench.quietFor(s),
      QUIET_SECONDS,
    );
    const per = (n) => (n / QUIET_SECONDS).toFixed(1);
    console.log(
      `  ${label.padEnd(56)} timer runs ${per(timers)}, DOM changes: region ${per(region)}, status bar ${per(bar)}`,
    );
  }
}

async function picture(browser, url) {
  const page = await browser.newPage({
    viewport: { width: 440, height: 560 },
    deviceScaleFactor: 2,
  });
  await page.goto(url);
  await page.waitForFunction(() => window.bench !== undefined);
  await page.evaluate(() => {
    const b = window.bench;
    b.seed(0);
    b.push("__turn__", { detail: { turn: 4, max_turns: 30, elapsed_seconds: 95 }, ageSeconds: 70 });
    b.push("__manchete__", { detail: { texto: "Lendo os contratos do cliente" }, ageSeconds: 69 });
    for (let i = 0; i < 3; i++) b.push("file_read", { ageSeconds: 68 - i * 3 });
    b.push("text_search", {
      verb_human: "Buscando “multa rescisória” em 12 arquivos",
      ageSeconds: 58,
    });
    b.push("__manchete__", {
      detail: { texto: "Conferindo as cláusulas de multa" },
      ageSeconds: 57,
    });
    b.push("shell_execute", {
      verb_human: "Executando pytest -q",
      detail: {
        command: "pytest -q",
        output:
          "....F.\nFAILED test_multa.py::test_limite - assert 12 == 10\n1 failed, 5 passed in 0.84s",
      },
      ageSeconds: 50,
    });
    b.push("__manchete__", { detail: { texto: "Corrigindo o limite da multa" }, ageSeconds: 45 });
    b.push("__stream__", {
      status: "running",
      detail: {
        text: "A cláusula 7.2 limita a multa a 10% do valor do contrato;\no teste esperava 12%. Vou ajustar o cálculo.",
        turn: 4,
        max_turns: 30,
        chars_received: 1875,
      },
      ageSeconds: 44,
    });
    b.push("__manchete__", {
      detail: { texto: "Aplicando a correção no contrato" },
      ageSeconds: 43,
    });
    b.push("file_edit", { verb_human: "Editando contratos/cliente-7.docx", ageSeconds: 42 });
    b.push("file_edit", {
      status: "running",
      verb_human: "Editando contratos/cliente-8.docx",
      ageSeconds: 2,
    });
    b.push("__manchete__", { detail: { texto: "Revisando a cláusula 9" }, ageSeconds: 1 });
    b.push("__manchete__", { detail: { texto: "Conferindo os prazos" }, ageSeconds: 1 });
    b.push("__manchete__", { detail: { texto: "Salvando o contrato corrigido" }, ageSeconds: 0 });
    b.expandFirstGroups(1);
  });
  await page.waitForTimeout(1200);
  mkdirSync(join(repoDir, "artifacts"), { recursive: true });
  for (const theme of ["dark", "light"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    const file = join(repoDir, "artifacts", `activity-live-${theme}.png`);
    await page.screenshot({ path: file });
    console.log(`picture of the region: ${file}`);
  }
  await page.close();
}

async function main() {
  const outDir = mkdtempSync(join(tmpdir(), "zavo-bench-activity-"));
  await build({
    configFile: false,
    root: join(repoDir, "bench/ui/activity"),
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true },
  });
  const site = await serveDir(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 440, height: 900 } });
    await page.goto(site.url);
    await page.waitForFunction(() => window.bench !== undefined);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    if (!process.env.PICTURE_ONLY) {
      await appendFigures(page, cdp);
      await streamFigures(browser, page);
      await quietFigures(page);
    }
    await page.close();
    await picture(browser, site.url);
  } finally {
    await browser.close();
    await site.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

await main();
