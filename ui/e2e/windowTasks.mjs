// A new user's path once more in the real desktop window under Xvfb: the
// desktop test program (zavo-desktop-e2e, built with the interface compiled
// in) starts the real local worker beside it; a page-side driver creates the
// account, adds a model profile for the scripted model from the gear, tests
// and activates it, sends a task, follows the streamed text and the grouped
// tool rows, approves the write and waits for the result, with a screenshot
// of the real X screen at each moment. The real cloud service runs the task
// on the profile the driver configured.
// The compiled-in interface talks to the cloud service at 127.0.0.1:8710 and
// the worker listens on 8765, so nothing else may hold those ports.
// The test program runs the driver with its `--script <driver.js> <folder>` mode.
// usage: node ui/e2e/windowTasks.mjs <zavo-desktop-e2e> [screenshot folder]
// (ZAVO_CLOUD_BIN and ZAVO_WORKER_BIN point at other builds)
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
} from "node:fs";
import { writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { startCloud } from "./cloudSupport.mjs";
import { call, lastMessage, say, startScriptedModel } from "./scriptedModel.mjs";
import { check, repoDir, until } from "./support.mjs";
import { cloudClient, findWorker, makeWorkFolder, settle } from "./taskSupport.mjs";
import { COMPOSER_PLACEHOLDER, forTask } from "./tasksPage.mjs";
import { driverScript } from "./windowDriver.mjs";

const CLOUD_PORT = 8710;
const WORKER = "http://127.0.0.1:8765";
const RUN_LIMIT_MS = 180_000;
const MODEL_KEY = "sk-janela-certa";
const PASSWORD = "senha-forte-1";

const REQUEST = "Resuma as vendas do bimestre em relatorio.md";
const INTRO = "Vou listar a pasta e ler os dois arquivos de vendas antes de escrever.";
const REPORT = "# Vendas\n\nTotal: 30\n";
const SUMMARY = "Relatório escrito em relatorio.md.";

/** The connection test's prompt, answered before the task's steps. */
const isConnectionTest = (request) => lastMessage(request, "user").includes("Responda apenas");

function modelSteps() {
  const mine = forTask(REQUEST);
  return [
    { ...say("ok"), when: isConnectionTest },
    {
      ...call("dir_list", { path: "vendas" }, INTRO, {
        size: 8,
        delayMs: 60, // above the engine's 40 ms coalescing of streamed pieces
        holdAt: { after: 3, name: "meio-do-texto" },
      }),
      when: mine,
    },
    {
      text: [],
      toolCalls: [
        { name: "file_read", arguments: { path: "vendas/jan.csv" } },
        { name: "file_read", arguments: { path: "vendas/fev.csv" } },
      ],
      when: mine,
    },
    {
      ...call("file_write", { path: "relatorio.md", content: REPORT }),
      holdBefore: "antes-de-escrever",
      when: mine,
    },
    {
      ...call("task_complete", { summary: SUMMARY, criticidade: "baixa" }),
      when: mine,
    },
  ];
}

async function portFree(url) {
  return fetch(url).then(
    () => false,
    () => true,
  );
}

/** Waits for a screenshot the driver asked for, then lets the model go on. */
async function releaseAfterShot(model, shotsDir, shot, hold, running) {
  await model.reached(hold, RUN_LIMIT_MS);
  await until(
    () => existsSync(join(shotsDir, `desktop-${shot}.png`)) || !running(),
    Boolean,
    `the ${shot} screenshot`,
    RUN_LIMIT_MS / 50,
  );
  model.release(hold);
}

function spread(png) {
  const value = execFileSync("convert", [
    png,
    "-colorspace",
    "Gray",
    "-format",
    "%[fx:standard_deviation]",
    "info:",
  ]);
  return Number(String(value));
}

/**
 * The secret the program gave the worker it started from `executable`, read
 * from that process's environment (the test runs as the same user); null
 * until that worker runs.
 */
function workerTokenOf(executable) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== executable) continue;
      const entry = readFileSync(`/proc/${pid}/environ`, "utf8")
        .split("\0")
        .find((e) => e.startsWith("ZAVO_WORKER_TOKEN="));
      if (entry) return entry.slice("ZAVO_WORKER_TOKEN=".length);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return null;
}

async function main() {
  const program = process.argv[2];
  check(program && existsSync(program), "usage: windowTasks.mjs <zavo-desktop-e2e> [shots]");
  const cloudBin = process.env.ZAVO_CLOUD_BIN ?? join(repoDir, "build/bin/zavo-cloud");
  const workerBin = findWorker();
  check(existsSync(cloudBin) && workerBin, "zavo-cloud or zavo-worker not built");
  check(await portFree(WORKER), "something already listens on 127.0.0.1:8765");
  const shotsDir = process.argv[3] ?? mkdtempSync(join(tmpdir(), "zavo-window-shots-"));
  mkdirSync(shotsDir, { recursive: true });
  // The driver's screenshot marks a step: one left by an earlier run must not count.
  rmSync(join(shotsDir, "desktop-profile-tested.png"), { force: true });

  const base = mkdtempSync(join(tmpdir(), "zavo-window-"));
  const stops = [async () => rmSync(base, { recursive: true, force: true })];
  const stopAll = async () => {
    for (const stop of stops.splice(0).reverse()) await settle(stop());
  };
  // an interrupted run still ends the services and the window it started
  const interrupted = (signal) => void stopAll().finally(() => process.kill(process.pid, signal));
  process.once("SIGINT", interrupted);
  process.once("SIGTERM", interrupted);
  let desktop = null;
  let errors = "";
  try {
    const model = await startScriptedModel({ steps: modelSteps(), apiKey: MODEL_KEY });
    stops.push(() => model.close());
    mkdirSync(join(base, "cloud"));
    const cloud = await startCloud(cloudBin, join(base, "cloud"), CLOUD_PORT);
    stops.push(() => cloud.stop());
    const email = `janela.${Date.now()}@exemplo.com`;
    const work = makeWorkFolder({
      "vendas/jan.csv": "mes;total\njan;10\n",
      "vendas/fev.csv": "mes;total\nfev;20\n",
    });
    stops.push(async () => rmSync(work, { recursive: true, force: true }));

    // the program starts the worker found beside it, with a throw-away home
    const appDir = join(base, "app");
    mkdirSync(join(appDir, "zavo-worker"), { recursive: true });
    copyFileSync(program, join(appDir, "zavo-desktop"));
    copyFileSync(workerBin, join(appDir, "zavo-worker", "zavo-worker"));
    const driver = join(base, "driver.js");
    await writeFile(
      driver,
      driverScript({
        cloud: cloud.url,
        account: { name: "Ana Souza", documento: "12345678901", email, password: PASSWORD },
        profile: { label: "Modelo da janela", url: model.url, model: model.model, key: MODEL_KEY },
        folderName: basename(work),
        folder: work,
        treeEntry: join(work, "vendas"),
        worker: WORKER,
        placeholder: COMPOSER_PLACEHOLDER,
        request: REQUEST,
        streamed: "Vou listar a pasta e ler",
        notYetStreamed: "os dois arquivos",
        toolRows: ["Listando pasta vendas", "Lendo arquivo × 2"],
        reviewTab: "Revisar: Escrevendo arquivo",
        summary: SUMMARY,
      }),
    );
    const home = join(base, "home");
    mkdirSync(home);
    let output = "";
    desktop = spawn(
      "timeout",
      [
        String(RUN_LIMIT_MS / 1000),
        "xvfb-run",
        "-a",
        "-s",
        "-screen 0 1600x1000x24",
        join(appDir, "zavo-desktop"),
        "--script",
        driver,
        shotsDir,
      ],
      {
        detached: true,
        stdio: ["ignore", "pipe", "pipe"],
        env: {
          ...process.env,
          HOME: home,
          XDG_DATA_HOME: join(home, "data"),
          XDG_CONFIG_HOME: join(home, "config"),
          XDG_CACHE_HOME: join(home, "cache"),
          WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1", // root in a container; test only
          NO_AT_BRIDGE: "1",
        },
      },
    );
    const exited = new Promise((resolve) => desktop.once("exit", resolve));
    desktop.stdout.on("data", (chunk) => {
      output += chunk;
      process.stdout.write(chunk);
    });
    desktop.stderr.on("data", (chunk) => (errors = (errors + chunk).slice(-20_000)));
    stops.push(async () => {
      if (desktop.exitCode === null) process.kill(-desktop.pid, "SIGKILL");
    });

    // the driver photographs the tested profile after creating the account;
    // then the test signs in once as that user (a login polled before the
    // account exists would meet the sign-in limit) and links the worker
    await until(
      () => existsSync(join(shotsDir, "desktop-profile-tested.png")) || desktop.exitCode !== null,
      Boolean,
      "the account and the tested profile in the window",
      RUN_LIMIT_MS / 50,
    );
    const api = cloudClient(cloud.url);
    await api.login(email, PASSWORD);
    await until(() => portFree(WORKER).then((free) => !free), Boolean, "the worker", 600);
    const secret = await until(
      () => workerTokenOf(join(appDir, "zavo-worker", "zavo-worker")),
      Boolean,
      "the worker's secret in its environment",
    );
    check(/^[0-9a-f]{64}$/.test(secret), "the program gave the worker a 32-byte secret");
    const auth = { "Content-Type": "application/json", Authorization: `Bearer ${secret}` };
    const refused = await fetch(`${WORKER}/canal/estado`);
    check(refused.status === 401, `the worker answered without its secret: ${refused.status}`);
    const link = await fetch(`${WORKER}/canal/configurar`, {
      method: "POST",
      headers: auth,
      body: JSON.stringify({ servidor: cloud.url, token: api.token }),
    });
    check(link.ok, `linking the worker: ${link.status}`);
    // the folder too, whether or not the page has seen the link yet
    const folders = await fetch(`${WORKER}/canal/pastas`, {
      method: "POST",
      headers: auth,
      body: JSON.stringify({ pastas: [work] }),
    });
    check(folders.ok, `authorising the work folder: ${folders.status}`);
    await until(
      () => api.get("/api/worker/estado"),
      (s) => s.transporte === "canal",
      "the worker linked through the channel",
      200,
    );
    // the work folder chosen in an earlier session (the native picker is not driven here)
    await api.post("/api/scope", {
      root_path: work,
      allowed_paths: [],
      autonomy_level: "ask_on_irreversible",
    });

    // the model goes on once the moment it holds has been photographed
    const holds = (async () => {
      const running = () => desktop.exitCode === null;
      await releaseAfterShot(model, shotsDir, "streaming", "meio-do-texto", running);
      await releaseAfterShot(model, shotsDir, "tool-rows", "antes-de-escrever", running);
    })();
    const code = await Promise.race([exited, holds.then(() => exited)]);
    holds.catch(() => undefined); // a program that ended early is reported below
    const quiet = errors
      .split("\n")
      .filter((l) => l && !/Gtk-WARNING|libEGL|MESA/.test(l))
      .join("\n");
    check(code === 0, `the window program ended with ${code}\n${quiet}`);
    check(output.includes("E2E ok driver done"), `the driver did not finish\n${quiet}`);
    const written = existsSync(join(work, "relatorio.md"))
      ? readFileSync(join(work, "relatorio.md"), "utf8")
      : null;
    check(written === REPORT, `relatorio.md holds ${JSON.stringify(written)}`);
    const profiles = await api.get("/api/model-profiles");
    check(
      profiles.length === 1 && profiles[0].base_url === model.url && profiles[0].has_api_key,
      `the profile at the service: ${JSON.stringify(profiles)}`,
    );
    for (const shot of ["profile-tested", "folder", "streaming", "tool-rows", "review", "done"]) {
      const png = join(shotsDir, `desktop-${shot}.png`);
      check(existsSync(png) && spread(png) > 0.01, `the ${shot} screenshot is blank`);
    }
    console.log(`window tasks e2e: ok (screenshots in ${shotsDir})`);
  } catch (err) {
    // what the window program said is the best clue to a step that never came
    err.message += `\n${errors
      .split("\n")
      .filter((l) => l.includes("E2E"))
      .join("\n")}`;
    throw err;
  } finally {
    process.off("SIGINT", interrupted);
    process.off("SIGTERM", interrupted);
    await stopAll();
  }
}

main().catch((err) => {
  console.error(`window tasks e2e: ${err.stack ?? err}`);
  process.exitCode = 1;
});
