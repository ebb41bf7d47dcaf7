// The channel bootstrap against a throw-away cloud service and local worker.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Scope } from "../api";
import { startHarness, type Harness } from "../store/testHarness";
import { advanceUntil } from "../testing/timers";

let h: Harness;
let channel: typeof import("./channel");
beforeAll(async () => {
  h = await startHarness();
  channel = await import("./channel");
});
afterAll(() => h.close());
afterEach(() => vi.useRealTimers());

const sent = () =>
  h.worker.requests.filter((r) => r.method === "POST").map((r) => `${r.path} ${r.body}`);
const scope = (root_path: string): Scope => ({
  root_path,
  allowed_paths: [],
  autonomy_level: "ask_on_irreversible",
});

let workerState: Record<string, unknown>;
let errors: unknown[][];

function bootstrap() {
  return channel.createChannelBootstrap({
    cloudBaseUrl: "https://nuvem.example/",
    logError: (...args) => errors.push(args),
  });
}

beforeEach(() => {
  h.reset();
  errors = [];
  h.cloud.on("GET /api/worker/estado", { json: { transporte: "canal" } });
  h.worker.on("POST /canal/configurar", { json: {} });
  h.worker.on("POST /canal/pastas", (r) => {
    workerState.pastas = JSON.parse(r.body).pastas;
    return { json: {} };
  });
  workerState = {
    servidor: "https://NUVEM.example",
    configurado: true,
    conectado: true,
    erro: null,
    pastas: [],
  };
  h.worker.on("GET /canal/estado", () => ({ json: workerState }));
});

describe("configureChannel", () => {
  it("signing in sends the token once and an empty folder list; a folder then only the folder", async () => {
    const store = h.newStore();
    const stop = bootstrap().attach(store);
    store.setState({ token: "tk" });
    await vi.waitFor(() => expect(sent()).toHaveLength(2));
    store.setState({ scope: scope("C:/w") });
    await vi.waitFor(() => expect(sent()).toHaveLength(3));
    store.setState({ scope: scope("C:/w"), error: "x" });
    store.setState({ scope: { ...scope("C:/w"), autonomy_level: "autonomous_log" } });
    await new Promise((resolve) => setTimeout(resolve, 50));
    stop();
    expect(sent()).toEqual([
      '/canal/configurar {"servidor":"https://nuvem.example/","token":"tk"}',
      '/canal/pastas {"pastas":[]}',
      '/canal/pastas {"pastas":["C:/w"]}',
    ]);
    expect(h.api.isChannelActive()).toBe(true);
    expect(h.api.channelRootFolder()).toBe("C:/w");
    // each folder list the worker took is told to the store, for views to retry
    expect(store.getState().workerFoldersSent).toBe(2);
  });

  it("a folder chosen while the first hand-over still waits ends with the folder held", async () => {
    // the first link check answers only after the second call has gone through
    let answerFirst = () => {};
    let checks = 0;
    h.cloud.on("GET /api/worker/estado", () =>
      ++checks === 1
        ? new Promise((resolve) => {
            answerFirst = () => resolve({ json: { transporte: "canal" } });
          })
        : { json: { transporte: "canal" } },
    );
    const boot = bootstrap();
    const first = boot.configureChannel("tk", null);
    await vi.waitFor(() => expect(checks).toBe(1));
    const second = boot.configureChannel("tk", "C:/w");
    await new Promise((resolve) => setTimeout(resolve, 50));
    answerFirst();
    await Promise.all([first, second]);
    expect(workerState.pastas).toEqual(["C:/w"]);
    expect(h.api.channelRootFolder()).toBe("C:/w");
  });

  it("tells the store nothing when the worker refused the folder list", async () => {
    h.worker.on("POST /canal/pastas", { status: 500, statusText: "Err", text: "" });
    const store = h.newStore();
    const stop = bootstrap().attach(store);
    store.setState({ token: "tk", scope: scope("C:/w") });
    await vi.waitFor(() => expect(errors).toHaveLength(1));
    stop();
    expect(store.getState().workerFoldersSent).toBe(0);
  });

  it("does nothing without a token, and leaves channel mode off when the worker is not linked", async () => {
    const boot = bootstrap();
    await boot.configureChannel(null, "C:/w");
    expect(h.cloud.requests).toEqual([]);
    h.cloud.on("GET /api/worker/estado", { json: { transporte: "direto" } });
    h.api.setChannelMode(true, "C:/velho");
    await boot.configureChannel("tk", "C:/w");
    expect(h.api.isChannelActive()).toBe(false);
    h.cloud.on("GET /api/worker/estado", { status: 500, text: "x" });
    await boot.configureChannel("tk", "C:/w");
    expect(h.api.isChannelActive()).toBe(false);
    expect(sent()).toEqual([]);
  });

  it("logs a failure, remembers nothing of it, and retries on the next change", async () => {
    h.worker.on("POST /canal/configurar", { status: 500, statusText: "Err", text: "" });
    const boot = bootstrap();
    await boot.configureChannel("tk", null);
    expect(errors).toHaveLength(1);
    expect(errors[0][0]).toBe("[canal] não foi possível configurar o Zavo local:");
    expect((errors[0][1] as Error).message).toBe("500 Err");
    h.worker.on("POST /canal/configurar", { json: {} });
    await boot.configureChannel("tk", null);
    await boot.configureChannel("tk", null);
    expect(sent().filter((s) => s.startsWith("/canal/configurar"))).toHaveLength(2);
    expect(sent().filter((s) => s.startsWith("/canal/pastas"))).toHaveLength(1);
  });
});

describe("checkChannel", () => {
  it.each([
    { name: "a worker in line with us", state: {}, again: [] },
    {
      name: "a worker restarted without configuration",
      state: { configurado: false, pastas: [] },
      again: ["configurar", "pastas"],
    },
    {
      name: "a worker configured for another server",
      state: { servidor: "http://outro:1" },
      again: ["configurar"],
    },
    {
      name: "a refused link",
      state: { conectado: false, erro: "o servidor recusou o token" },
      again: ["configurar"],
    },
    {
      name: "a link down for another reason",
      state: { conectado: false, erro: "timeout" },
      again: [],
    },
    { name: "a worker without our folder", state: { pastas: ["D:/outra"] }, again: ["pastas"] },
    { name: "the same folder spelt differently", state: { pastas: ["c:\\W\\"] }, again: [] },
  ])("$name sends again: $again", async ({ state, again }) => {
    const boot = bootstrap();
    await boot.configureChannel("tk", "C:/w");
    h.worker.requests.length = 0;
    Object.assign(workerState, state);
    await boot.checkChannel("tk", "C:/w");
    expect(sent().map((s) => s.split(" ")[0].replace("/canal/", ""))).toEqual(again);
  });

  it("a worker that does not answer makes the next check send everything again", async () => {
    const boot = bootstrap();
    await boot.configureChannel("tk", null);
    h.worker.on("GET /canal/estado", { status: 500, text: "" });
    h.worker.requests.length = 0;
    await boot.checkChannel("tk", null);
    expect(sent()).toEqual([]);
    h.worker.on("GET /canal/estado", () => ({ json: workerState }));
    await boot.checkChannel("tk", null);
    expect(sent().map((s) => s.split(" ")[0])).toEqual(["/canal/configurar", "/canal/pastas"]);
  });

  it("runs every 15 s from the start", async () => {
    const store = h.newStore();
    store.setState({ token: "tk" });
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    const stop = bootstrap().attach(store);
    const checks = () => h.worker.requests.filter((r) => r.path === "/canal/estado").length;
    await advanceUntil(() => sent().length === 2);
    const start = Date.now();
    await advanceUntil(() => checks() === 2, 500);
    stop();
    expect(Date.now() - start).toBeGreaterThanOrEqual(30_000);
    expect(Date.now() - start).toBeLessThan(31_000);
  });
});
