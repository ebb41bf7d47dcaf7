// Two zavo-cloud processes on one PostgreSQL database behind HAProxy, all on
// loopback, driven over HTTP as the interface drives the service: sign-in,
// task creation, the event stream and approvals land on different instances
// (a header pins a request to one; HAProxy names the one that answered),
// the worker links to one instance while the task runs on the other, two
// approvals of one change race from both instances, and the instance running
// a task is killed with SIGKILL mid-run while the other serves the stream.
//
// Needs ZAVO_TEST_DATABASE (a throw-away cluster: scripts/test_postgres.sh)
// and haproxy; without them it says so and skips.
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { findCloud } from "./cloudSupport.mjs";
import { call, startScriptedModel } from "./scriptedModel.mjs";
import { check, log, until } from "./support.mjs";
import { findWorker, makeWorkFolder, settle, startWorker } from "./taskSupport.mjs";
import { forTask, lastToolResult } from "./tasksPage.mjs";

// Short leases, so a killed instance is found out within about a second.
const HEARTBEAT_MS = 250;

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Runs a statement on the cluster's maintenance database. */
function psql(url, sql) {
  const r = spawnSync("psql", ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", url, "-c", sql], {
    encoding: "utf8",
  });
  check(r.status === 0, `psql: ${r.stderr || r.error}`);
}

/**
 * One instance, with no direct disk access, so the user's files come only
 * over the worker link. Like a deployment's instances it listens where only
 * the balancer calls it: an address of its own in the loopback range, so the
 * desktop mode's check that a request names 127.0.0.1 and its port does not
 * apply (the request names the balancer).
 */
function startInstance(binary, dataDir, address) {
  const child = spawn(binary, ["--listen", `${address}:0`, "--data", dataDir], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let seen = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`cloud did not start: ${seen}`));
    }, 15_000);
    const read = (chunk) => {
      seen = (seen + chunk).slice(-200_000);
      const match = seen.match(/"address":"[0-9.]+:(\d+)"/);
      if (!match) return;
      clearTimeout(timer);
      resolve({
        address: `${address}:${match[1]}`,
        log: () => seen,
        kill: (signal) =>
          new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            child.once("exit", done);
            child.kill(signal);
          }),
      });
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.once("exit", (code) => reject(new Error(`cloud exited with ${code}: ${seen}`)));
  });
}

async function startBalancer(dir, servers) {
  const port = await freePort();
  const config = join(dir, "haproxy.cfg");
  writeFileSync(
    config,
    `global
  maxconn 4000
defaults
  mode http
  timeout connect 2s
  timeout client 120s
  timeout server 120s
  timeout tunnel 300s
frontend entrada
  bind 127.0.0.1:${port}
  default_backend nuvem
backend nuvem
  balance roundrobin
  http-response set-header X-Instancia %[srv_name]
  # the worker's link always lands on a, so tasks on b reach its files through a
  use-server a if { path /api/worker/canal }
  use-server a if { req.hdr(x-instancia) -m str a }
  use-server b if { req.hdr(x-instancia) -m str b }
  server a ${servers.a} check inter 200 fall 1 rise 1
  server b ${servers.b} check inter 200 fall 1 rise 1
`,
  );
  const child = spawn("haproxy", ["-db", "-f", config], { stdio: ["ignore", "pipe", "pipe"] });
  let seen = "";
  child.stdout.on("data", (c) => (seen += c));
  child.stderr.on("data", (c) => (seen += c));
  const url = `http://127.0.0.1:${port}`;
  const ready = until(
    () =>
      fetch(`${url}/api/auth/termos`).then(
        (r) => (r.ok ? true : r.status),
        (e) => (child.exitCode !== null ? true : String(e.cause ?? e)),
      ),
    (v) => v === true,
    "the balancer answers",
  );
  try {
    await ready;
    check(child.exitCode === null, `haproxy exited: ${seen}`);
  } catch (err) {
    child.kill("SIGKILL"); // a balancer that failed to start does not outlive the test
    throw err;
  }
  return {
    url,
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", done);
        child.kill("SIGTERM");
      }),
  };
}

/**
 * Requests through the balancer; `at` pins one to an instance and checks
 * that it answered. Answers come back with their status and the instance.
 */
function client(url) {
  let token = null;
  const request = async (method, path, { body, at } = {}) => {
    const response = await fetch(`${url}${path}`, {
      method,
      headers: {
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        ...(at ? { "X-Instancia": at } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    const instance = response.headers.get("x-instancia");
    check(!at || instance === at, `${method} ${path} meant for ${at} landed on ${instance}`);
    return { status: response.status, instance, json: text ? JSON.parse(text) : null };
  };
  const ok = async (method, path, options) => {
    const r = await request(method, path, options);
    check(r.status === 200, `${method} ${path}: ${r.status} ${JSON.stringify(r.json)}`);
    return r.json;
  };
  return {
    request,
    ok,
    setToken: (t) => (token = t),
    get token() {
      return token;
    },
  };
}

/** An event stream read as it comes; `done` resolves with every event once the service closes it. */
function openStream(url, taskId, token, at) {
  const events = [];
  const controller = new AbortController();
  const done = (async () => {
    const response = await fetch(`${url}/api/tasks/${taskId}/events?token=${token}`, {
      headers: { "X-Instancia": at },
      signal: controller.signal,
    });
    check(response.headers.get("x-instancia") === at, "the stream landed elsewhere");
    const decoder = new TextDecoder();
    let buffer = "";
    for await (const chunk of response.body) {
      buffer += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const data = block
          .split("\n")
          .filter((l) => l.startsWith("data:"))
          .map((l) => l.slice(5))
          .join("\n");
        if (data) events.push(JSON.parse(data));
      }
    }
    return events;
  })();
  // a stream that never closes fails the test instead of holding it
  const timer = setTimeout(() => controller.abort(), 60_000);
  return { events, done: done.finally(() => clearTimeout(timer)) };
}

const done = (summary) =>
  call("task_complete", { summary, criticidade: "baixa", criticidade_motivo: "tarefa simples" });

async function main() {
  const cluster = process.env.ZAVO_TEST_DATABASE;
  const cloudBin = findCloud();
  const workerBin = findWorker();
  if (!cluster || spawnSync("haproxy", ["-v"]).status !== 0) {
    log("instances: skipped (needs ZAVO_TEST_DATABASE and haproxy)");
    return;
  }
  check(cloudBin && workerBin, "build zavo-cloud and zavo-worker first");

  const stops = [];
  const dir = mkdtempSync(join(tmpdir(), "zavo-instances-"));
  stops.push(async () => rmSync(dir, { recursive: true, force: true }));
  try {
    // a database of its own in the throw-away cluster
    const name = `zavo_inst_${process.pid}_${Date.now()}`;
    psql(cluster, `CREATE DATABASE ${name}`);
    stops.push(async () => psql(cluster, `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`));
    const database = cluster.replace(/\/[^/]*$/, `/${name}`);

    const model = await startScriptedModel();
    stops.push(() => model.close());

    const instances = {};
    for (const [id, address] of [
      ["a", "127.0.0.2"],
      ["b", "127.0.0.3"],
    ]) {
      const data = join(dir, id);
      mkdirSync(data, { recursive: true });
      writeFileSync(
        join(data, "config.json"),
        JSON.stringify({ database, instance_heartbeat_ms: HEARTBEAT_MS }),
      );
      // every instance signs with the same key
      if (id === "b") copyFileSync(join(dir, "a", "secrets.json"), join(data, "secrets.json"));
      instances[id] = await startInstance(cloudBin, data, address);
      stops.push(() => instances[id].kill("SIGTERM"));
    }
    const balancer = await startBalancer(dir, {
      a: instances.a.address,
      b: instances.b.address,
    });
    stops.push(() => balancer.stop());
    const api = client(balancer.url);

    // sign up on a, sign in on b: the session holds on both
    const { versao } = await api.ok("GET", "/api/auth/termos");
    const email = `ana.${Date.now()}@exemplo.com`;
    const password = "senha-forte-1";
    await api.ok("POST", "/api/auth/register", {
      at: "a",
      body: {
        email,
        password,
        display_name: "Ana Souza",
        documento: "12345678901",
        aceite_termos_versao: versao,
      },
    });
    const { access_token } = await api.ok("POST", "/api/auth/login", {
      at: "b",
      body: { email, password },
    });
    api.setToken(access_token);
    const me = await api.ok("GET", "/api/auth/me", { at: "a" });
    check(me.email === email, JSON.stringify(me));

    await api.ok("POST", "/api/model-profiles", {
      at: "a",
      body: {
        label: "Modelo roteirizado",
        wire_format: "openai-compatible",
        base_url: model.url,
        model: model.model,
        context_window_tokens: 64000,
      },
    });
    const [profile] = await api.ok("GET", "/api/model-profiles", { at: "b" });
    await api.ok("POST", `/api/model-profiles/${profile.id}/activate`, { at: "b" });

    // the worker links through the balancer, to a
    const worker = await startWorker(workerBin);
    stops.push(() => worker.stop());
    const work = makeWorkFolder({ "notas.txt": "Reunião às 10h\n" });
    stops.push(async () => rmSync(work, { recursive: true, force: true }));
    await worker.request("POST", "/canal/configurar", {
      servidor: balancer.url,
      token: api.token,
    });
    for (const at of ["a", "b"]) {
      await until(
        () => api.ok("GET", "/api/worker/estado", { at }),
        (s) => s.transporte === "canal",
        `${at} sees the worker's link`,
      );
    }
    // b holds no link, yet takes the work folder: the link on a is the user's
    await api.ok("POST", "/api/scope", {
      at: "b",
      body: { root_path: work, allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    await worker.request("POST", "/canal/pastas", { pastas: [work] });

    // A task created on b runs on b, reads and writes through the link on a,
    // streams to a; its change is approved from both instances at once.
    const phrase = "Copiar as notas pelo balanceador";
    model.push(
      { ...call("file_read", { path: "notas.txt" }), when: forTask(phrase) },
      {
        ...call("file_write", { path: "resumo.txt", content: "Reunião às 10h (copiado)\n" }),
        when: forTask(phrase),
      },
      { ...done("copiado"), when: forTask(phrase) },
    );
    const { task_id: first } = await api.ok("POST", "/api/tasks", {
      at: "b",
      body: { description: phrase },
    });
    const firstStream = openStream(balancer.url, first, api.token, "a");
    const change = await until(
      async () =>
        (await api.ok("GET", "/api/staged", { at: "a" })).find((c) => c.task_id === first),
      (c) => c?.status === "pending",
      "a staged change of the task run on b",
      400,
    );
    const approvals = await Promise.all(
      ["a", "b"].map((at) => api.request("POST", `/api/staged/${change.id}/approve`, { at })),
    );
    const won = approvals.filter((r) => r.status === 200);
    const lost = approvals.filter((r) => r.status !== 200);
    check(won.length === 1, `approvals: ${JSON.stringify(approvals)}`);
    check(
      lost[0].status === 409 && lost[0].json.detail.includes("não 'pending'"),
      `the second approval: ${JSON.stringify(lost[0])}`,
    );
    const events = await firstStream.done;
    const last = events.at(-1);
    check(
      last?.status === "done" && !last.tool_name,
      `first stream ended with ${JSON.stringify(last)}`,
    );
    check(
      readFileSync(join(work, "resumo.txt"), "utf8") === "Reunião às 10h (copiado)\n",
      "the approved file is not on disk",
    );
    const read = model.requests.find(
      (r) => forTask(phrase)(r) && lastToolResult(r).includes("Reunião às 10h"),
    );
    check(read, "the read on b did not come back through the link on a");
    const applied = (await api.ok("GET", "/api/staged", { at: "b" })).find(
      (c) => c.id === change.id,
    );
    check(applied.status === "applied", JSON.stringify(applied));

    // A task running on b when b is killed: the stream on a ends it as cut short.
    const cut = "Tarefa interrompida no meio";
    model.push({ ...done("nunca chega"), holdBefore: "meio", when: forTask(cut) });
    const { task_id: second } = await api.ok("POST", "/api/tasks", {
      at: "b",
      body: { description: cut },
    });
    const secondStream = openStream(balancer.url, second, api.token, "a");
    await model.reached("meio");
    await instances.b.kill("SIGKILL");
    const cutEvents = await secondStream.done;
    const end = cutEvents.at(-1);
    check(end?.status === "partial" && !end.tool_name, `second stream: ${JSON.stringify(end)}`);
    // whatever the balancer picks now, the state is the same
    const task = await api.ok("GET", `/api/tasks/${second}`);
    check(task.status === "partial", JSON.stringify(task));
    model.release("meio");
    log("instances: ok");
  } finally {
    for (const stop of stops.reverse()) await settle(stop());
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
