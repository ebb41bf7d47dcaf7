// What the signed-in app asks of the network while nothing happens: the real
// cloud service, worker and a scripted model on loopback, one task run to its
// end and left open, then a minute of quiet in headless Chromium. Prints every
// request of that minute grouped by method and path, with how often each came.
// Run after building zavo-cloud and zavo-worker: node bench/ui/idle.mjs
import { loadavg } from "node:os";
import { call } from "../../ui/e2e/scriptedModel.mjs";
import { check, until } from "../../ui/e2e/support.mjs";
import { chooseWorkFolder, startTaskBench } from "../../ui/e2e/taskSupport.mjs";
import { taskPage } from "../../ui/e2e/tasksPage.mjs";

const QUIET_MS = 60_000;
const loadAverage = () =>
  loadavg()
    .map((x) => x.toFixed(2))
    .join(" ");

const bench = await startTaskBench({ files: { "notas.txt": "uma nota\n" } });
try {
  const { page } = bench;
  const ui = taskPage(page, null);
  await chooseWorkFolder(bench);
  bench.model.push(
    call("task_complete", {
      summary: "Pronto.",
      criticidade: "baixa",
      criticidade_motivo: "tarefa simples",
    }),
  );
  await ui.send("Diga apenas pronto.");
  await until(
    () => bench.api.tasks(),
    (tasks) => tasks.length === 1 && tasks[0].status === "done",
    "the task done",
    400,
  );
  // the answers that follow the end (chat, lists) come in first
  await page.waitForTimeout(3000);

  const loadBefore = loadAverage();
  const seen = new Map();
  const started = Date.now();
  const onRequest = (request) => {
    const url = new URL(request.url());
    const key = `${request.method()} ${url.origin}${url.pathname}`;
    const times = seen.get(key) ?? [];
    times.push(Date.now() - started);
    seen.set(key, times);
  };
  page.on("request", onRequest);
  await page.waitForTimeout(QUIET_MS);
  page.off("request", onRequest);
  check(bench.pageErrors.length === 0, bench.pageErrors.join("\n"));

  const services = [
    [bench.cloud.url, "cloud"],
    [bench.worker.url, "worker"],
  ];
  const named = (key) => services.reduce((text, [url, name]) => text.replace(url, `${name} `), key);
  console.log(`requests in ${QUIET_MS / 1000} s with a finished task open and nothing happening:`);
  for (const [key, times] of [...seen].sort((a, b) => a[0].localeCompare(b[0]))) {
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    const every = gaps.length
      ? `, about every ${(gaps.reduce((a, b) => a + b, 0) / gaps.length / 1000).toFixed(1)} s`
      : "";
    console.log(`  ${named(key).padEnd(48)} ${String(times.length).padStart(3)}${every}`);
  }
  if (seen.size === 0) console.log("  none");
  console.log(`load average before: ${loadBefore}; after: ${loadAverage()}`);
} finally {
  await bench.stop();
}
