// Polls and the first load after sign-in.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startHarness, type Harness } from "../store/testHarness";
import { advanceUntil } from "../testing/timers";
import { signedInUser } from "../testUser";

let h: Harness;
let polls: typeof import("./polls");
let session: typeof import("./session");
beforeAll(async () => {
  h = await startHarness();
  polls = await import("./polls");
  session = await import("./session");
});
afterAll(() => h.close());
beforeEach(() => h.reset());
afterEach(() => vi.useRealTimers());

const user = signedInUser;
const count = (path: string) => h.cloud.requests.filter((r) => r.path === path).length;

function serveEverything(status: Record<string, unknown>, modo_pacote: boolean) {
  for (const path of [
    "/api/scope",
    "/api/tools",
    "/api/staged",
    "/api/tasks",
    "/api/model-profiles",
    "/api/procedures",
  ]) {
    h.cloud.on(`GET ${path}`, { json: path === "/api/scope" ? null : [] });
  }
  h.cloud.on("GET /api/status", () => ({ json: status }));
  h.cloud.on("GET /api/pacote/config", { json: { modo_pacote } });
  h.cloud.on("GET /api/credits", { json: { saldo: 10 } });
  h.cloud.on("POST /api/pacote/equipe", (r) => {
    status.pacote_modo = JSON.parse(r.body).modo;
    return { json: {} };
  });
}

describe("after sign-in", () => {
  it.each([
    {
      name: "a package account without a team mode gets normal",
      status: { pacote_modo: "" },
      pacote: true,
      user,
      set: true,
    },
    {
      name: "an account with a mode keeps it",
      status: { pacote_modo: "expert" },
      pacote: true,
      user,
      set: false,
    },
    {
      name: "an account outside package mode",
      status: { pacote_modo: "" },
      pacote: false,
      user,
      set: false,
    },
    {
      name: "pending terms",
      status: { pacote_modo: "" },
      pacote: true,
      user: { ...user, termos_pendentes: true },
      set: false,
    },
  ])("$name", async ({ status, pacote, user: account, set }) => {
    serveEverything({ ...status }, pacote);
    const store = h.newStore();
    store.setState({ user: account });
    await session.afterSignIn(store);
    expect(count("/api/pacote/equipe")).toBe(set ? 1 : 0);
    expect(count("/api/status")).toBe(set ? 2 : 1);
    if (set) expect(store.getState().status?.pacote_modo).toBe("normal");
  });

  it("chooses the mode through the store's own cloud client", async () => {
    serveEverything({ pacote_modo: "" }, true);
    const chosen: string[] = [];
    const cloudApi = {
      ...h.api.cloudApi,
      setPacoteEquipe: (modo: "expert" | "normal") => {
        chosen.push(modo);
        return h.api.cloudApi.setPacoteEquipe(modo);
      },
    };
    const store = h.newStore({ cloudApi });
    store.setState({ user });
    await session.afterSignIn(store);
    expect(chosen).toEqual(["normal"]);
    expect(count("/api/pacote/equipe")).toBe(1);
    expect(store.getState().status?.pacote_modo).toBe("normal");
  });

  it("runs again each time the user record is replaced", async () => {
    serveEverything({ pacote_modo: "normal" }, true);
    const store = h.newStore();
    const stop = session.followSignIn(store);
    store.setState({ user });
    store.setState({ user: { ...user } });
    store.setState({ user: null });
    await vi.waitFor(() => expect(count("/api/procedures")).toBe(2));
    stop();
  });
});

describe("polls", () => {
  it("refreshes staged changes and tasks every 5 s while signed in, the balance every 30 s while a task works", async () => {
    serveEverything({}, false);
    const store = h.newStore();
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const stop = polls.startPolls(store);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.cloud.requests).toEqual([]);
    store.setState({ user });
    await vi.advanceTimersByTimeAsync(30_000);
    await advanceUntil(() => count("/api/tasks") === 6, 1);
    expect([count("/api/staged"), count("/api/credits")]).toEqual([6, 0]);
    const running = [
      { id: "t", status: "running", description: "", created_at: "", updated_at: "" },
    ];
    h.cloud.on("GET /api/tasks", { json: running });
    // let the answers already on their way land before the list changes
    await new Promise((resolve) => setTimeout(resolve, 50));
    store.setState({ tasks: running as never });
    await vi.advanceTimersByTimeAsync(30_000);
    await advanceUntil(() => count("/api/credits") === 1, 1);
    store.setState({ user: null });
    const before = h.cloud.requests.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.cloud.requests.length).toBe(before);
    stop();
  });
});
