// What the module suites share: the model's closing call, waiting on a task's
// status and on its pending changes through the cloud service's API, and the
// runner of a suite on one bench.
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call } from "./scriptedModel.mjs";
import { until } from "./support.mjs";
import { runScenarios, startTaskBench } from "./taskSupport.mjs";
import { forTask, lastToolResult, taskPage } from "./tasksPage.mjs";

/** The model's last call of a task: a low-risk completion. */
export const done = (summary) =>
  call("task_complete", { summary, criticidade: "baixa", criticidade_motivo: "tarefa simples" });

/** A file's text, or null while it does not exist. */
export const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);

/** Waits until the cloud service reports the task in one of the statuses. */
export const taskStatus = (bench, id, ...statuses) =>
  until(
    () => bench.api.task(id),
    (t) => statuses.includes(t.status),
    `task ${id} ${statuses.join("/")}`,
    400,
  );

/** The task's next pending change of `tool`, once the run holds it. */
export const pendingOf = async (bench, id, tool) =>
  (
    await until(
      () => bench.api.staged(id),
      (list) => list.some((c) => c.status === "pending" && c.tool_name === tool),
      `a pending ${tool}`,
      400,
    )
  ).find((c) => c.status === "pending" && c.tool_name === tool);

export const approve = (bench, change) => bench.api.post(`/api/staged/${change.id}/approve`);

/**
 * What the model was told after each of its calls in a task, in order; the
 * task is named by a phrase of its description or by a request filter.
 */
export const toldIn = (model, task) =>
  model.requests.filter(typeof task === "function" ? task : forTask(task)).map(lastToolResult);

/**
 * Runs one module suite on one bench and sets the exit code. The scenarios
 * come from `scenariosOf(bench, ui, shotsDir)`; ZAVO_E2E_ONLY picks them by
 * name (the work-folder step always runs); screenshots go to ZAVO_E2E_SHOTS
 * or a fresh folder; `cleanUp` runs after the bench stops.
 */
export async function runModuleSuite(name, { benchOptions, scenariosOf, cleanUp }) {
  const shotsDir = process.env.ZAVO_E2E_SHOTS ?? mkdtempSync(join(tmpdir(), "zavo-module-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  const bench = await startTaskBench(benchOptions);
  const ui = taskPage(bench.page, shotsDir);
  let failures;
  try {
    const only = process.env.ZAVO_E2E_ONLY;
    failures = await runScenarios(bench, scenariosOf(bench, ui, shotsDir), {
      shoot: ui.shot,
      skip: (scenario) =>
        only && !scenario.includes(only) && !scenario.startsWith("the work folder")
          ? "not picked"
          : null,
    });
  } finally {
    await bench.stop();
    await cleanUp?.();
  }
  console.log(`screenshots: ${shotsDir}`);
  console.log(failures ? `${name} e2e: ${failures} failed` : `${name} e2e: ok`);
  process.exitCode = failures ? 1 : 0;
}
