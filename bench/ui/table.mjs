// The table view on a 1 000 x 100 sheet in headless Chromium: time to the
// first painted screen, then every main-thread task over 50 ms
// (PerformanceObserver "longtask", with its length) while it settles, while
// scrolling end to end with the keys (Page Down, arrow down, arrow right) and
// with the wheel (down and across). Also the main-thread CPU per step and the
// page's DOM nodes and JS heap once open. Prints medians of a few rounds and
// every long task seen, with the machine's load average before and after.
// With --trace, also where a step's main-thread time goes (Chromium's trace
// events: script, style, layout, paint…) for twenty steps of each kind.
// Usage: [ROUNDS=3] node bench/ui/table.mjs [--trace]
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { launchChromium, repoDir, serveDir } from "../../ui/e2e/support.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const longest = (tasks) => (tasks.length ? Math.max(...tasks) : 0);
/** Arrow-down presses after the pages down: enough to show their steps, bounded. */
const ARROW_STEPS = 40;
const loadAverage = () =>
  loadavg()
    .map((x) => x.toFixed(2))
    .join(" ");

async function round(page, cdp) {
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  const view = page.locator(".table-view");
  const scrollAll = async (step, across = false) => {
    for (let i = 0; i < 400; i++) {
      const end = await view.evaluate(
        (el, x) =>
          x
            ? el.scrollLeft + el.clientWidth >= el.scrollWidth - 1
            : el.scrollTop + el.clientHeight >= el.scrollHeight - 1,
        across,
      );
      if (end) return i;
      await step();
      await frame();
    }
    return 400;
  };
  // The page's main-thread CPU time: unlike a task's length, not stretched
  // when other work on the machine takes the core away.
  const threadTime = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value *
    1000;
  await page.evaluate(() => window.bench.prepare());
  await page.waitForTimeout(500);
  await page.evaluate(() => window.bench.takeTasks());
  const firstScreen = await page.evaluate(() => window.bench.open());
  // what the browser still does after the first screen, within five seconds
  await page.waitForTimeout(5000);
  const settling = await page.evaluate(() => window.bench.takeTasks());
  await cdp.send("HeapProfiler.collectGarbage");
  const { nodes } = await cdp.send("Memory.getDOMCounters");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");

  await view.click({ position: { x: 20, y: 40 } });
  let cpu = await threadTime();
  let steps = 0;
  for (; steps < ARROW_STEPS; steps++) {
    await page.keyboard.press("ArrowDown");
    await frame();
  }
  steps += await scrollAll(() => page.keyboard.press("PageDown"));
  steps += await scrollAll(() => page.keyboard.press("ArrowRight"), true);
  const keyStepCpu = ((await threadTime()) - cpu) / steps;
  const keys = await page.evaluate(() => window.bench.takeTasks());

  await page.keyboard.press("Home");
  await view.evaluate((el) => (el.scrollLeft = 0));
  const box = await view.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate(() => window.bench.takeTasks());
  cpu = await threadTime();
  steps = await scrollAll(() => page.mouse.wheel(0, 400));
  steps += await scrollAll(() => page.mouse.wheel(400, 0), true);
  const wheelStepCpu = ((await threadTime()) - cpu) / steps;
  const wheel = await page.evaluate(() => window.bench.takeTasks());
  return {
    tasks: { settling, keys, wheel },
    firstScreen,
    settling: longest(settling),
    keys: longest(keys),
    wheel: longest(wheel),
    keyStepCpu,
    wheelStepCpu,
    nodes,
    heapMb: usedSize / 1048576,
  };
}

/** Main-thread time per step by trace event, for `steps` presses of each input. */
async function traceSteps(page, cdp, steps = 20) {
  const inputs = {
    "Page Down": () => page.keyboard.press("PageDown"),
    "arrow right": () => page.keyboard.press("ArrowRight"),
    wheel: () => page.mouse.wheel(0, 400),
  };
  const view = page.locator(".table-view");
  for (const [name, input] of Object.entries(inputs)) {
    await page.evaluate(() => window.bench.prepare());
    await page.evaluate(() => window.bench.open());
    await view.click({ position: { x: 20, y: 40 } });
    const box = await view.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const events = [];
    const collect = ({ value }) => events.push(...value);
    cdp.on("Tracing.dataCollected", collect);
    const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
    await cdp.send("Tracing.start", {
      categories: "devtools.timeline",
      transferMode: "ReportEvents",
    });
    for (let i = 0; i < steps; i++) {
      await input();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    }
    await cdp.send("Tracing.end");
    await complete;
    cdp.off("Tracing.dataCollected", collect);
    // the renderer's main thread is the one that runs the page's script
    const main = events.find((e) => e.name === "FunctionCall")?.tid;
    const byName = new Map();
    for (const e of events) {
      if (e.ph !== "X" || e.tid !== main || e.tdur === undefined) continue;
      byName.set(e.name, (byName.get(e.name) ?? 0) + e.tdur / 1000 / steps);
    }
    const shown = ["FunctionCall", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize"];
    const parts = shown.map((n) => `${n} ${(byName.get(n) ?? 0).toFixed(1)}`).join(", ");
    console.log(`  ${name.padEnd(11)} ms per step: ${parts}`);
  }
}

async function main() {
  const outDir = mkdtempSync(join(tmpdir(), "zavo-bench-table-"));
  await build({
    configFile: false,
    root: join(repoDir, "bench/ui/table"),
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true },
  });
  const site = await serveDir(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(site.url);
    await page.waitForFunction(() => window.bench !== undefined);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
    const loadBefore = loadAverage();
    const rounds = [];
    for (let i = 0; i < ROUNDS; i++) rounds.push(await round(page, cdp));
    const value = (key) => median(rounds.map((r) => r[key])).toFixed(0);
    const figure = (key) => `${value(key)} ms`;
    console.log("table view, 1000 x 100 sheet (medians; a long task is one over 50 ms, 0 = none)");
    console.log(`first screen painted                 ${figure("firstScreen")} (target <= 200 ms)`);
    console.log(`longest task, 5 s after opening      ${figure("settling")} (target none)`);
    console.log(`longest task, keys end to end        ${figure("keys")} (target none)`);
    console.log(`longest task, wheel end to end       ${figure("wheel")} (target none)`);
    console.log(`main-thread CPU per key press        ${figure("keyStepCpu")}`);
    console.log(`main-thread CPU per wheel step       ${figure("wheelStepCpu")}`);
    console.log(`DOM nodes once open                  ${value("nodes")}`);
    console.log(`JS heap once open                    ${value("heapMb")} MB`);
    console.log("every long task (ms), per round:");
    for (const phase of ["settling", "keys", "wheel"]) {
      const lists = rounds.map((r) => r.tasks[phase].map((t) => t.toFixed(0)).join(" ") || "none");
      console.log(`  ${phase.padEnd(9)} ${lists.join(" | ")}`);
    }
    if (process.argv.includes("--trace")) {
      console.log("main-thread CPU by trace event:");
      await traceSteps(page, cdp);
    }
    console.log(`load average before: ${loadBefore}; after: ${loadAverage()}`);
  } finally {
    await browser.close();
    await site.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

await main();
