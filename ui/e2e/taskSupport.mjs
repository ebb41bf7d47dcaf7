// Everything a browser test of the task flow stands on: the real cloud
// service (throw-away data), the real local worker (throw-away home) linked
// to it through the channel, the scripted model as the account's active
// model profile, a signed-up user, a work folder with fixture files, and the
// app built against both services, open in Chromium and signed in.
// The app must be served as http://localhost:1420, so only one such test
// runs at a time.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { APP_ORIGIN, buildApp, findCloud, serveApp, startCloud } from "./cloudSupport.mjs";
import { startScriptedModel } from "./scriptedModel.mjs";
import { check, launchChromium, repoDir, until } from "./support.mjs";

export function findWorker() {
  const candidates = [
    process.env.ZAVO_WORKER_BIN,
    join(repoDir, "build/bin/zavo-worker/zavo-worker"),
  ];
  return candidates.filter(Boolean).find((path) => existsSync(path));
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function json(response, what) {
  const text = await response.text();
  check(response.ok, `${what}: ${response.status} ${text.slice(0, 300)}`);
  return text ? JSON.parse(text) : null;
}

/** A client of the cloud service's API for one user. */
export function cloudClient(url, token = null) {
  const request = (method, path, body) =>
    fetch(`${url}${path}`, {
      method,
      headers: {
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => json(r, `${method} ${path}`));
  return {
    url,
    get token() {
      return token;
    },
    request,
    get: (path) => request("GET", path),
    post: (path, body) => request("POST", path, body),
    async signUp(email, password) {
      const { versao } = await request("GET", "/api/auth/termos");
      const auth = await request("POST", "/api/auth/register", {
        email,
        password,
        display_name: "Ana Souza",
        documento: "12345678901",
        aceite_termos_versao: versao,
      });
      token = auth.access_token;
      return auth;
    },
    async login(email, password) {
      token = (await request("POST", "/api/auth/login", { email, password })).access_token;
    },
    async useModel(modelUrl, model, apiKey = null) {
      await request("POST", "/api/model-profiles", {
        label: "Modelo roteirizado",
        wire_format: "openai-compatible",
        base_url: modelUrl,
        model,
        api_key: apiKey,
        context_window_tokens: 64000,
      });
      const profiles = await request("GET", "/api/model-profiles");
      const profile = profiles.find((p) => p.base_url === modelUrl);
      check(profile, "the new model profile is not listed");
      await request("POST", `/api/model-profiles/${profile.id}/activate`);
      return profile;
    },
    /** Staged records of one task, or all. */
    staged: async (taskId) =>
      (await request("GET", "/api/staged")).filter((c) => !taskId || c.task_id === taskId),
    task: (id) => request("GET", `/api/tasks/${id}`),
    tasks: () => request("GET", "/api/tasks"),
    chat: (id) => request("GET", `/api/tasks/${id}/chat`),
  };
}

/** A fresh secret of the kind the desktop program gives the worker at each start. */
export function newWorkerToken() {
  return randomBytes(32).toString("hex");
}

/** The app's address with the worker's secret in its fragment, as `make run` gives it. */
export function appAddress(worker, base = APP_ORIGIN) {
  return `${base}/#zavo-worker-token=${worker.token}`;
}

/**
 * The local worker with its own home, data and port, not the user's; `env`
 * adds to (or overrides) the environment it inherits, and `config`, when
 * given, is its data folder's config.json. Its secret is `token`; `request`
 * shows it.
 */
export async function startWorker(binary, nameModel = true, env = {}, config = null) {
  const home = mkdtempSync(join(tmpdir(), "zavo-task-home-"));
  const dataDir = join(home, "worker-data");
  mkdirSync(dataDir, { recursive: true });
  if (config) writeFileSync(join(dataDir, "config.json"), JSON.stringify(config));
  if (nameModel) {
    // the name model the worker would download from the service, installed ahead
    copyFileSync(
      join(repoDir, "services/worker/model/modelo-nomes.txt"),
      join(dataDir, "modelo-nomes.txt"),
    );
  }
  const port = await freePort();
  const token = newWorkerToken();
  const auth = { Authorization: `Bearer ${token}` };
  let log = "";
  const child = spawn(binary, ["--port", String(port), "--data-dir", dataDir], {
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      ZAVO_WORKER_TOKEN: token,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      ...env,
    },
  });
  const keep = (chunk) => (log = (log + chunk).slice(-20_000));
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  const url = `http://127.0.0.1:${port}`;
  const request = (method, path, body) =>
    fetch(`${url}${path}`, {
      method,
      headers: { "Content-Type": "application/json", ...auth },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => json(r, `worker ${method} ${path}`));
  await until(
    () =>
      fetch(`${url}/canal/estado`, { headers: auth }).then(
        (r) => r.ok,
        () => child.exitCode !== null,
      ),
    Boolean,
    "worker listening",
  );
  check(child.exitCode === null, `worker exited: ${log}`);
  return {
    url,
    token,
    auth,
    dataDir,
    request,
    log: () => log,
    stop: () =>
      new Promise((done) => {
        const finish = () => {
          rmSync(home, { recursive: true, force: true });
          done();
        };
        if (child.exitCode !== null) return finish();
        child.once("exit", finish);
        child.kill("SIGTERM");
        setTimeout(() => child.kill("SIGKILL"), 3000).unref();
      }),
  };
}

/** A work folder with a few files a task can read and change. */
export function makeWorkFolder(files) {
  const dir = mkdtempSync(join(tmpdir(), "zavo-task-work-"));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(dir, name, ".."), { recursive: true });
    writeFileSync(join(dir, name), content);
  }
  return dir;
}

/** Waits for a stop step, but never more than a few seconds nor for its failure. */
export function settle(promise, ms = 5000) {
  let timer;
  const limit = new Promise((resolve) => (timer = setTimeout(resolve, ms)));
  return Promise.race([promise.catch(() => undefined), limit]).finally(() => clearTimeout(timer));
}

/**
 * Starts every service, signs up, links the worker, and opens the app signed
 * in. `files` fill the work folder, `otherFiles` a folder beside it; `steps`
 * start the model's script; `modelKey` is the key the model server demands;
 * with `profile: false` the account starts with no model profile; `cloudConfig`
 * (or what it returns for the scripted model) becomes the service's config.json;
 * `nameModel`, `workerEnv` and `workerConfig` go to `startWorker`.
 * Returns the pieces and `stop`, which ends everything it started.
 */
export async function startTaskBench({
  files = {},
  otherFiles = {},
  steps = [],
  viewport,
  modelKey = null,
  profile = true,
  cloudConfig = null,
  nameModel = true,
  workerEnv = {},
  workerConfig = null,
} = {}) {
  const stops = [];
  // an interrupted run still ends the services it started
  const interrupted = (signal) =>
    void bench.stop().finally(() => process.kill(process.pid, signal));
  const bench = {
    async stop() {
      process.off("SIGINT", interrupted);
      process.off("SIGTERM", interrupted);
      for (const stop of stops.splice(0).reverse()) await settle(stop());
    },
  };
  process.once("SIGINT", interrupted);
  process.once("SIGTERM", interrupted);
  try {
    const cloudBin = findCloud();
    if (!cloudBin) throw new Error("zavo-cloud not found: build it or set ZAVO_CLOUD_BIN");
    const workerBin = findWorker();
    if (!workerBin) throw new Error("zavo-worker not found: build it or set ZAVO_WORKER_BIN");

    bench.model = await startScriptedModel({ steps, apiKey: modelKey });
    stops.push(() => bench.model.close());

    bench.cloudData = mkdtempSync(join(tmpdir(), "zavo-task-cloud-"));
    stops.push(async () => rmSync(bench.cloudData, { recursive: true, force: true }));
    if (cloudConfig) {
      const config = typeof cloudConfig === "function" ? cloudConfig(bench.model) : cloudConfig;
      writeFileSync(join(bench.cloudData, "config.json"), JSON.stringify(config));
    }
    bench.cloud = await startCloud(cloudBin, bench.cloudData);
    stops.push(() => bench.cloud.stop());

    bench.worker = await startWorker(workerBin, nameModel, workerEnv, workerConfig);
    stops.push(() => bench.worker.stop());

    bench.work = makeWorkFolder(files);
    stops.push(async () => rmSync(bench.work, { recursive: true, force: true }));
    // a folder outside the work folder, for requests to widen the scope
    bench.otherFolder = makeWorkFolder(otherFiles);
    stops.push(async () => rmSync(bench.otherFolder, { recursive: true, force: true }));

    bench.api = cloudClient(bench.cloud.url);
    bench.email = `ana.${Date.now()}@exemplo.com`;
    await bench.api.signUp(bench.email, "senha-forte-1");
    if (profile) await bench.api.useModel(bench.model.url, bench.model.model, modelKey);

    // the worker links itself once told where and as whom; the app follows
    await bench.worker.request("POST", "/canal/configurar", {
      servidor: bench.cloud.url,
      token: bench.api.token,
    });
    await until(
      () => bench.api.get("/api/worker/estado"),
      (s) => s.transporte === "canal",
      "the worker linked through the channel",
    );

    bench.appDir = await buildApp(bench.cloud.url, bench.worker.url);
    stops.push(async () => rmSync(bench.appDir, { recursive: true, force: true }));
    const app = await serveApp(bench.appDir);
    stops.push(() => app.close());

    // signals are this bench's: it closes the browser with the services
    bench.browser = await launchChromium({ handleSIGINT: false, handleSIGTERM: false });
    stops.push(() => bench.browser.close());
    const context = await bench.browser.newContext({
      viewport: viewport ?? { width: 1440, height: 900 },
    });
    await context.addInitScript((token) => {
      // signed in from the first load, as after an earlier session; frames
      // of the page (a PDF's, without storage of its own) are left alone
      if (window.top !== window) return;
      if (!sessionStorage.getItem("zavo-e2e-started")) {
        sessionStorage.setItem("zavo-e2e-started", "1");
        localStorage.setItem("zavo:token", token);
      }
    }, bench.api.token);
    bench.page = await context.newPage();
    bench.page.setDefaultTimeout(15_000);
    bench.pageErrors = [];
    bench.page.on("pageerror", (error) => bench.pageErrors.push(String(error)));
    // the app's channel set-up hands the worker its (still empty) folder list
    // once; the bench is ready only after that, so no test races with it
    const channelSet = bench.page.waitForResponse(
      (r) => r.url() === `${bench.worker.url}/canal/pastas`,
      { timeout: 20_000 },
    );
    await bench.page.goto(appAddress(bench.worker));
    await channelSet;
    await bench.page.waitForFunction(
      () => document.querySelector(".root-view")?.getAttribute("data-state") === "workbench",
      null,
      { timeout: 20_000 },
    );
    return bench;
  } catch (err) {
    await bench.stop();
    throw err;
  }
}

/**
 * Chooses the work folder as a user does outside the desktop host (the
 * explorer asks for a typed path), then waits until the service and the
 * worker both hold it.
 */
export async function chooseWorkFolder(bench, folder = bench.work) {
  const { page } = bench;
  page.once("dialog", (dialog) => dialog.accept(folder));
  await page.locator('[title="Abrir pasta (trocar escopo)"]').click();
  await until(
    () => bench.api.get("/api/scope"),
    (s) => s.root_path === folder,
    "the service holds the work folder",
  );
  await until(
    () => bench.worker.request("GET", "/canal/estado"),
    (s) => s.conectado && (s.pastas ?? []).includes(folder),
    "the worker holds the work folder",
  );
}

/**
 * Runs a suite's scenarios in order on one bench: each must end without an
 * uncaught page error; a failure is photographed with `shoot(name)`, reported,
 * and releases whatever the model held for it. `skip(name)` may leave one out
 * (returning the reason) and `counts(name)` whether its failure counts.
 * Returns the number of failures that count.
 */
export async function runScenarios(
  bench,
  scenarios,
  { shoot, skip = () => null, counts = () => true } = {},
) {
  let failures = 0;
  for (const [name, test] of Object.entries(scenarios)) {
    const reason = skip(name);
    if (reason) {
      console.log(`skip ${name} (${reason})`);
      continue;
    }
    const started = Date.now();
    try {
      await test();
      check(
        bench.pageErrors.length === 0,
        `uncaught in the page: ${bench.pageErrors.splice(0).join(" | ")}`,
      );
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (err) {
      const counted = counts(name);
      if (counted) failures++;
      bench.pageErrors.length = 0;
      const shot = name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
      await shoot?.(`failure-${shot}`).catch(() => undefined);
      console.log(`${counted ? "FAIL" : "PEND"} ${name}\n     ${err.stack ?? err}`);
      // no hold of a failed scenario keeps its task waiting
      bench.model.releaseWaiting();
    }
  }
  return failures;
}
