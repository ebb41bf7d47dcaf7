// A long command in the live activity, end to end in real Chromium: the real
// cloud service runs the agent engine on a scripted model, the real local
// worker runs the project's tests after the user's approval, and the output
// the tests print shows in the live activity's terminal block while they
// still run; interrupting the task ends the command on the user's machine.
// Each test run waits on a file the scenario creates, so "while it runs" is
// a fact of the scenario, not a race with the clock.
// Run after building zavo-cloud and zavo-worker:
// node ui/e2e/moduleCodeStream.mjs (ZAVO_E2E_ONLY picks scenarios by name).
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { done, taskStatus, runModuleSuite } from "./moduleSupport.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask } from "./tasksPage.mjs";

// A first test that reports at once, a second that waits for the file
// `liberar` (at most 30 s) and writes its process id for the scenario.
const SLOW_TESTS = [
  "import os",
  "import time",
  "import unittest",
  "",
  "",
  "class TestLento(unittest.TestCase):",
  "    def test_1_preparo(self):",
  '        print("preparo concluído", flush=True)',
  "",
  "    def test_2_carga(self):",
  '        with open("pid", "w") as f:',
  "            f.write(str(os.getpid()))",
  '        print("carga iniciada, aguardando", flush=True)',
  "        for _ in range(300):",
  '            if os.path.exists("liberar"):',
  "                break",
  "            time.sleep(0.1)",
  '        print("carga concluída", flush=True)',
  "",
].join("\n");

const FILES = {
  "lento/test_lento.py": SLOW_TESTS,
  "parado/test_lento.py": SLOW_TESTS,
};

/** Whether the process runs: a zombie waiting for its reaper has ended. */
const alive = (pid) => {
  const stat = existsSync(`/proc/${pid}/stat`) ? readFileSync(`/proc/${pid}/stat`, "utf8") : "";
  const state = stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
  return state !== "" && state !== "Z" && state !== "X";
};

function scenarios(bench, ui) {
  const { model, page } = bench;
  const at = (...parts) => join(bench.work, ...parts);
  const shell = () => page.locator(".live-activity .activity-shell");

  return {
    async "the work folder is chosen: the service and the worker hold it"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
    },

    async "code · a long test run shows its output in the live activity before it ends"() {
      const phrase = "Rode os testes demorados da pasta lento";
      model.push(
        ...[
          call("run_tests", { path: "lento", runner: "unittest" }),
          done("Os testes passam."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      await ui.send(`${phrase} e me diga o resultado.`);
      await ui.reviewCard().getByText("Rodando os testes").first().waitFor();
      await ui.decide("Aprovar");
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      // the first test's line shows while the second still waits: the
      // command has not ended, and the task is still running
      await shell().filter({ hasText: "carga iniciada, aguardando" }).waitFor();
      const shown = await shell().innerText();
      check(shown.includes("preparo concluído"), shown);
      check(!shown.includes("carga concluída"), `the run had not ended: ${shown}`);
      check(!existsSync(at("lento/liberar")), "the test was released before the check");
      check((await bench.api.task(id)).status === "running", "the task no longer runs");
      const row = page.locator(".live-activity .activity-row").filter({
        hasText: "Rodando os testes",
      });
      await row.first().waitFor();
      // a dark terminal block, as for a terminal command
      const colours = await shell().evaluate((el) => {
        const style = getComputedStyle(el);
        return [style.backgroundColor, style.fontFamily];
      });
      check(colours[0] === "rgb(30, 30, 30)", `terminal ground: ${colours[0]}`);
      await ui.shot("run-tests-live-output");
      writeFileSync(at("lento/liberar"), "");
      await taskStatus(bench, id, "done");
      await ui.text("Tarefa concluída").waitFor();
      const told = model.requests
        .filter(forTask(phrase))
        .map((r) => r.messages.at(-1)?.content ?? "")
        .join("\n");
      check(told.includes("Testes (unittest): todos passaram."), told);
    },

    async "code · interrupting a task ends the test run on the user's machine"() {
      const phrase = "Rode os testes parados da pasta parado";
      model.push(
        ...[call("run_tests", { path: "parado", runner: "unittest" }), done("Fim.")].map(
          (step) => ({ ...step, when: forTask(phrase) }),
        ),
      );
      await ui.newChat();
      await ui.send(phrase);
      await ui.reviewCard().getByText("Rodando os testes").first().waitFor();
      await ui.decide("Aprovar");
      await shell().filter({ hasText: "carga iniciada, aguardando" }).waitFor();
      const pid = Number(readFileSync(at("parado/pid"), "utf8"));
      check(alive(pid), "the test process is not running");
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      const stoppedAt = Date.now();
      await ui.button("Interromper").click();
      await taskStatus(bench, id, "cancelled");
      // the test waits 30 s for its file; the cancellation ends it well before
      await until(
        async () => alive(pid),
        (running) => !running,
        "the test process ended",
        200,
      );
      const took = Date.now() - stoppedAt;
      check(took < 10_000, `the command ended ${took} ms after the interruption`);
      console.log(`     the command ended ${took} ms after the interruption`);
      await ui.text("Tarefa cancelada").waitFor();
    },
  };
}

await runModuleSuite("module code stream", {
  benchOptions: { files: FILES },
  scenariosOf: scenarios,
});
