// @vitest-environment node
// The worker's secret on every request, against a real HTTP server on loopback.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeServer, type FakeServer } from "../testing/fakeServer";

type Api = typeof import("./index");
type Token = typeof import("./workerToken");

const SECRET = "ab".repeat(32);
let worker: FakeServer;
let cloud: FakeServer;

/** A fresh copy of the clients, loaded in the page that `window` describes. */
async function load(window: Record<string, unknown>): Promise<{ api: Api; token: Token }> {
  vi.stubGlobal("window", window);
  vi.resetModules();
  return { api: await import("./index"), token: await import("./workerToken") };
}

function hostWindow(answers: (() => Promise<unknown>)[]) {
  const asked: string[] = [];
  return {
    asked,
    window: {
      __ZAVO_HOST__: {
        invoke: (command: string) => {
          asked.push(command);
          return (answers.shift() ?? (() => Promise.resolve(SECRET)))();
        },
      },
    },
  };
}

function browserWindow(href: string) {
  const url = new URL(href);
  const replaced: string[] = [];
  return {
    replaced,
    window: {
      location: { hash: url.hash, pathname: url.pathname, search: url.search },
      history: {
        state: null,
        replaceState: (_s: unknown, _t: string, to: string) => replaced.push(to),
      },
    },
  };
}

function memoryStorage(): Storage {
  const values = new Map<string, string>();
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (k) => values.get(k) ?? null,
    key: (i) => [...values.keys()][i] ?? null,
    removeItem: (k) => void values.delete(k),
    setItem: (k, v) => void values.set(k, v),
  };
}

beforeAll(async () => {
  worker = await startFakeServer();
  cloud = await startFakeServer();
  vi.stubEnv("VITE_ZAVO_WORKER_BASE_URL", worker.url);
  vi.stubEnv("VITE_ZAVO_CLOUD_BASE_URL", cloud.url);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await Promise.all([worker.close(), cloud.close()]);
});

beforeEach(() => {
  worker.requests.length = 0;
  cloud.requests.length = 0;
  worker.on("GET /canal/estado", { json: { configurado: false } });
  worker.on("GET /local/fs/raw", { text: "x", contentType: "text/plain" });
  worker.on("POST /terminal/sessions", { json: { session_id: "s1" } });
  cloud.on("GET /api/scope", { json: {} });
  vi.stubGlobal("sessionStorage", memoryStorage());
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the worker's secret", () => {
  it("inside the program: asked of the host once, sent on every worker request only", async () => {
    const host = hostWindow([]);
    const { api, token } = await load(host.window);
    api.setSessionToken("sessao-da-nuvem");
    await Promise.all([
      api.workerApi.estadoCanal(),
      api.workerApi.createSession("/w"),
      api.workerBlob("/local/fs/raw?path=a"),
    ]);
    await api.workerApi.estadoCanal();
    await api.cloudRequest("/api/scope");
    expect(host.asked).toEqual(["plugin:worker|token"]);
    expect(worker.requests.map((r) => r.headers.authorization)).toEqual(
      Array(4).fill(`Bearer ${SECRET}`),
    );
    expect(cloud.requests[0].headers.authorization).toBe("Bearer sessao-da-nuvem");
    expect(token.terminalSocketProtocols()).toEqual(["zavo-terminal", `zavo-token.${SECRET}`]);
    // Inside the program the secret is never written anywhere.
    expect(globalThis.sessionStorage.length).toBe(0);
  });

  it("asks again after the host failed to answer", async () => {
    const host = hostWindow([() => Promise.reject(new Error("Operação não permitida"))]);
    const { api, token } = await load(host.window);
    await api.workerApi.estadoCanal();
    expect(worker.requests[0].headers.authorization).toBeUndefined();
    expect(token.terminalSocketProtocols()).toEqual(["zavo-terminal"]);
    await api.workerApi.estadoCanal();
    expect(host.asked).toEqual(["plugin:worker|token", "plugin:worker|token"]);
    expect(worker.requests[1].headers.authorization).toBe(`Bearer ${SECRET}`);
  });

  it("in a browser: taken from the address's fragment, which loses it, and kept for reloads", async () => {
    const page = browserWindow(`http://localhost:1420/?x=1#zavo-worker-token=${SECRET}&outro=2`);
    const { api } = await load(page.window);
    expect(page.replaced).toEqual(["/?x=1#outro=2"]);
    await api.workerApi.estadoCanal();
    expect(worker.requests[0].headers.authorization).toBe(`Bearer ${SECRET}`);

    // A reload of the same tab, its address now without the secret.
    const reloaded = browserWindow("http://localhost:1420/?x=1#outro=2");
    const again = await load(reloaded.window);
    expect(reloaded.replaced).toEqual([]);
    await again.api.workerApi.estadoCanal();
    expect(worker.requests[1].headers.authorization).toBe(`Bearer ${SECRET}`);
  });

  it("in a browser without a secret: requests go without one", async () => {
    const { api, token } = await load(browserWindow("http://localhost:1420/").window);
    await api.workerApi.estadoCanal();
    expect(worker.requests[0].headers.authorization).toBeUndefined();
    expect(token.terminalSocketProtocols()).toEqual(["zavo-terminal"]);
  });
});
