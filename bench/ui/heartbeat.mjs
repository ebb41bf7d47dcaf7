// Freeze-diagnostics heartbeat cost with 500 buttons on the page, and
// re-renders caused by a task poll whose answer does not change; in headless
// Chromium. Run after `npm ci`: node bench/ui/heartbeat.mjs
//
// The machine may be busy with other work, so the cost is read as the page's
// main-thread CPU time (DevTools `ThreadTime`): the same ticks are run with
// and without the heartbeat, and the difference per tick is reported.
import { createServer } from "node:http";
import { buildHarness, launchChromium, listen, serveDir } from "../../ui/e2e/support.mjs";

const BUTTONS = 500;
const TICKS = 200;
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

function buildPage({ buttons, groups }) {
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
  status.id = "status";
  document.body.append(grid, cover, status);
  // the page's clock moves one second per tick, as with the real timer
  let clock = Date.now();
  Date.now = () => clock;
  window.benchTick = (i, change, beat) => {
    clock += 1000;
    if (change) status.textContent = `texto chegando ${i}`;
    // the layout a real page would do anyway, with or without the heartbeat
    void status.offsetHeight;
    if (beat) window.harness.heartbeat();
  };
  return window.harness.snapshot().clickable;
}

async function runTicks(page, change, beat) {
  await page.evaluate(
    async ({ ticks, change, beat }) => {
      for (let i = 0; i < ticks; i++) {
        window.benchTick(i, change, beat);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    },
    { ticks: TICKS, change, beat },
  );
}

async function threadTime(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "ThreadTime").value * 1000;
}

async function costPerTick(page, cdp, change) {
  const samples = [];
  for (let round = 0; round < 3; round++) {
    let start = await threadTime(cdp);
    await runTicks(page, change, false);
    const without = (await threadTime(cdp)) - start;
    start = await threadTime(cdp);
    await runTicks(page, change, true);
    const withBeat = (await threadTime(cdp)) - start;
    samples.push((withBeat - without) / TICKS);
  }
  return samples.sort((a, b) => a - b)[1];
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
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
    const clickable = await page.evaluate(buildPage, { buttons: BUTTONS, groups: layout.groups });
    // warm up the code paths and the outbox of failed posts
    await runTicks(page, true, true);
    const still = await costPerTick(page, cdp, false);
    const changing = await costPerTick(page, cdp, true);
    console.log(`heartbeat, ${layout.label} (${clickable})`);
    console.log(
      `  page at rest: ${f(still)} ms of main-thread CPU per tick (one a second; target < 2 ms)`,
    );
    console.log(`  page changing before every tick: ${f(changing)} ms per tick (target < 2 ms)`);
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
