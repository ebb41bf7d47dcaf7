// Freeze-diagnostics heartbeat cost with 500 buttons on the page, and
// re-renders caused by a task poll whose answer does not change; in headless
// Chromium. Run after `npm ci`: node bench/ui/heartbeat.mjs
import { createServer } from "node:http";
import { buildHarness, launchChromium, listen, serveDir } from "../../ui/e2e/support.mjs";

const BUTTONS = 500;
const HEARTBEATS = 150;
const POLLS = 20;
const LAYOUTS = [
  { label: "50 toolbars of 10 buttons", groups: 50 },
  { label: "500 sibling buttons in one container (worst case)", groups: 1 },
];

const tasks = [
  { id: "t1", status: "running", description: "d", created_at: "x", updated_at: "y" },
  { id: "t2", status: "done", description: "e", created_at: "x", updated_at: "y" },
];
const cloud = createServer((req, res) => {
  res.writeHead(200, {
    "Content-Type": "application/json",
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Headers": "*",
  });
  res.end(req.method === "OPTIONS" ? "" : JSON.stringify(tasks));
});

/** Heartbeat timings in the page: at rest, then with the document changing before each tick. */
function measureHeartbeat({ buttons, runs, groups }) {
  const grid = document.createElement("div");
  grid.style.cssText = "display:flex;flex-wrap:wrap;gap:2px";
  for (let g = 0; g < groups; g++) {
    const group = document.createElement("div");
    group.style.cssText = "display:flex;flex-wrap:wrap;gap:2px";
    for (let i = g; i < buttons; i += groups) {
      const button = document.createElement("button");
      button.textContent = `Botão ${i}`;
      if (i % 10 === 0) button.disabled = true;
      group.append(button);
    }
    grid.append(group);
  }
  // an overlay covering a few of them, as a stuck modal would
  const cover = document.createElement("div");
  cover.style.cssText = "position:fixed;left:0;top:0;width:200px;height:40px";
  const status = document.createElement("p");
  document.body.append(grid, cover, status);

  // the page's clock moves one second per tick, as with the real timer
  const realNow = Date.now.bind(Date);
  let clock = realNow();
  Date.now = () => clock;
  const measure = async (changeEachTick) => {
    const times = [];
    for (let i = 0; i < 20 + runs; i++) {
      clock += 1000;
      // a separate task per tick, as with the real one-second timer
      if (changeEachTick) status.textContent = `texto chegando ${i}`;
      await new Promise((resolve) => setTimeout(resolve, 0));
      const start = performance.now();
      window.harness.heartbeat();
      if (i >= 20) times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return {
      mean: times.reduce((a, b) => a + b, 0) / times.length,
      median: times[Math.floor(times.length / 2)],
      p95: times[Math.floor(times.length * 0.95)],
    };
  };
  // the machine may be busy with other work: three rounds, the median round is reported
  const rounds = async (changeEachTick) => {
    const results = [];
    for (let r = 0; r < 3; r++) results.push(await measure(changeEachTick));
    return results.sort((a, b) => a.mean - b.mean)[1];
  };
  return rounds(false).then(async (still) => ({
    still,
    changing: await rounds(true),
    clickable: window.harness.snapshot().clickable,
  }));
}

const cloudUrl = await listen(cloud);
const harness = await buildHarness(cloudUrl);
const site = await serveDir(harness.dir);
const browser = await launchChromium();
const f = (ms) => ms.toFixed(3);
try {
  for (const layout of LAYOUTS) {
    const page = await browser.newPage();
    await page.route("http://127.0.0.1:8000/**", (route) => route.abort("connectionrefused"));
    await page.goto(site.url);
    await page.waitForFunction(() => window.harness !== undefined);
    const result = await page.evaluate(measureHeartbeat, {
      buttons: BUTTONS,
      runs: HEARTBEATS,
      groups: layout.groups,
    });
    console.log(`heartbeat, ${layout.label} (${result.clickable})`);
    for (const [label, t] of [
      ["page at rest", result.still],
      ["page changing before every tick", result.changing],
    ]) {
      console.log(
        `  ${label}: mean ${f(t.mean)} ms, median ${f(t.median)} ms, p95 ${f(t.p95)} ms per tick, one tick a second (target < 2 ms)`,
      );
    }
    await page.close();
  }

  const page = await browser.newPage();
  await page.goto(site.url);
  await page.waitForFunction(() => window.harness !== undefined);
  await page.evaluate(() => window.harness.mountTaskCount());
  await page.evaluate(() => window.harness.refreshTasks());
  const rendersAfterFirst = await page.evaluate(() => window.harness.renders());
  await page.evaluate(async (polls) => {
    for (let i = 0; i < polls; i++) await window.harness.refreshTasks();
  }, POLLS);
  const rendersAfterPolls = await page.evaluate(() => window.harness.renders());
  console.log(
    `task poll with an unchanged answer: ${rendersAfterPolls - rendersAfterFirst} re-renders over ${POLLS} polls (target 0)`,
  );
} finally {
  await browser.close();
  await site.close();
  await harness.remove();
  cloud.close();
}
