// Signing in and out and restoring the session.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { eventually } from "../testing/fakeServer";
import { advanceUntil } from "../testing/timers";
import { startHarness, type Harness } from "./testHarness";
import { signedInUser } from "../testUser";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());
afterEach(() => vi.useRealTimers());

const user = signedInUser;

describe("session", () => {
  it("login keeps the token for the clients, the storage and the state", async () => {
    h.cloud.on("POST /api/auth/login", { json: { access_token: "tk1", user } });
    h.cloud.on("GET /api/scope", { json: null });
    const store = h.newStore();
    await store.getState().login("a@b.c", "pw");
    expect(store.getState()).toMatchObject({ user, token: "tk1" });
    expect(localStorage.getItem("zavo:token")).toBe("tk1");
    expect(JSON.parse(localStorage.getItem("zavo:user")!)).toEqual(user);
    await h.api.cloudRequest("/api/scope");
    expect(h.cloud.requests.at(-1)?.headers.authorization).toBe("Bearer tk1");
  });

  it("a refused sign-in is thrown to the caller", async () => {
    h.cloud.on("POST /api/auth/login", {
      status: 401,
      statusText: "x",
      json: { detail: "Senha incorreta" },
    });
    await expect(h.newStore().getState().login("a", "b")).rejects.toThrow("Senha incorreta");
  });

  it("restoreAuth without a stored token asks nothing", async () => {
    const store = h.newStore();
    await store.getState().restoreAuth();
    expect(h.cloud.requests).toEqual([]);
    expect(h.reloads.count).toBe(0);
  });

  it("restoreAuth with an accepted token signs in", async () => {
    localStorage.setItem("zavo:token", "tk");
    h.cloud.on("GET /api/auth/me", { json: user });
    const store = h.newStore();
    await store.getState().restoreAuth();
    expect(store.getState()).toMatchObject({ user, token: "tk" });
    expect(h.cloud.requests[0].headers.authorization).toBe("Bearer tk");
  });

  it("restoreAuth against an unreachable service signs out and reloads after the timeout", async () => {
    localStorage.setItem("zavo:token", "tk");
    localStorage.setItem("zavo:user", "{}");
    h.cloud.on("GET /api/auth/me", { hang: true });
    h.worker.on("POST /canal/sair", { json: {} });
    const store = h.newStore();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const done = store.getState().restoreAuth();
    await eventually(() => h.cloud.requests.length === 1);
    await vi.advanceTimersByTimeAsync(179_000);
    expect(h.reloads.count).toBe(0);
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(h.reloads.count).toBe(1);
    expect(store.getState()).toMatchObject({ user: null, token: null });
    expect([localStorage.getItem("zavo:token"), localStorage.getItem("zavo:user")]).toEqual([
      null,
      null,
    ]);
    expect(h.worker.requests.map((r) => r.path)).toEqual(["/canal/sair"]);
  });

  it("logout waits at most 2 s for the worker to leave the channel", async () => {
    h.worker.on("POST /canal/sair", { hang: true });
    const store = h.newStore();
    store.setState({ user, token: "tk" });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const done = store.getState().logout();
    expect(store.getState().token).toBeNull();
    await eventually(() => h.worker.requests.length === 1);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(h.reloads.count).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(h.reloads.count).toBe(1);
  });

  it("logout reloads at once when the worker answers, also with a failure", async () => {
    h.worker.on("POST /canal/sair", { status: 500, text: "x" });
    const store = h.newStore();
    await store.getState().logout();
    expect(h.reloads.count).toBe(1);
  });

  it("Google sign-in opens the browser and polls once a second until done", async () => {
    h.cloud.on("GET /api/auth/google/start", {
      json: { auth_url: "https://accounts.example/x", state: "s 1" },
    });
    const pollTimes: number[] = [];
    h.cloud.on("GET /api/auth/google/poll", () => {
      pollTimes.push(Date.now());
      return pollTimes.length < 3
        ? { json: { status: "pending" } }
        : { json: { status: "done", access_token: "g", user } };
    });
    const store = h.newStore();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const started = Date.now();
    const done = store.getState().loginWithGoogle();
    await advanceUntil(() => pollTimes.length === 3);
    await done;
    expect(h.opened).toEqual(["https://accounts.example/x"]);
    expect(h.cloud.requests[1].url).toBe("/api/auth/google/poll?state=s%201");
    expect(store.getState().token).toBe("g");
    const gaps = pollTimes.map((t, i) => t - (i ? pollTimes[i - 1] : started));
    gaps.forEach((gap) => expect(gap).toBeGreaterThanOrEqual(1_000));
    gaps.forEach((gap) => expect(gap).toBeLessThan(1_200));
  });

  it("Google sign-in gives up after 120 polls", async () => {
    h.cloud.on("GET /api/auth/google/start", { json: { auth_url: "u", state: "s" } });
    h.cloud.on("GET /api/auth/google/poll", { json: { status: "pending" } });
    const store = h.newStore();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let result: string | undefined;
    void store
      .getState()
      .loginWithGoogle()
      .catch((e: Error) => (result = e.message));
    await advanceUntil(() => result !== undefined, 250);
    expect(result).toBe("Tempo esgotado aguardando o login com o Google.");
    expect(h.cloud.requests).toHaveLength(121);
  }, 30_000);
});
