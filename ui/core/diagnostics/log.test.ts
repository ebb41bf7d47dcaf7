// The diagnostic ring, its saving and its posting, with a controllable clock,
// storage and endpoint.

import { describe, expect, it } from "vitest";
import { CURRENT_LOG_KEY, DiagnosticLog, PREVIOUS_LOG_KEY, type LogEnv } from "./log";

function fixture(post: LogEnv["post"] = () => new Promise(() => undefined)) {
  const stored = new Map<string, string>();
  const timers: { fn: () => void; at: number }[] = [];
  const posts: { body: { session: string; entries: { kind: string }[] }; keepalive: boolean }[] =
    [];
  let now = 1_000_000;
  const env: LogEnv = {
    storage: {
      getItem: (k) => stored.get(k) ?? null,
      setItem: (k, v) => void stored.set(k, v),
      removeItem: (k) => void stored.delete(k),
    },
    post: (_url, body, keepalive) => {
      posts.push({ body: JSON.parse(body), keepalive });
      return post(_url, body, keepalive);
    },
    now: () => now,
    setTimer: (fn, ms) => timers.push({ fn, at: now + ms }),
    clearTimer: () => timers.splice(0),
  };
  const log = new DiagnosticLog(env, now, "run-1");
  return {
    log,
    stored,
    posts,
    timers,
    advance(ms: number) {
      now += ms;
      for (const timer of timers.splice(0)) if (timer.at <= now) timer.fn();
    },
    savedKinds: () =>
      (JSON.parse(stored.get(CURRENT_LOG_KEY) ?? '{"log":[]}').log as { kind: string }[]).map(
        (e) => e.kind,
      ),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("diagnostic ring", () => {
  it("keeps the newest 600 entries with their time of day in UTC", () => {
    const f = fixture();
    for (let i = 0; i < 650; i++) f.log.record(`k${i}`);
    expect(f.log.ring).toHaveLength(600);
    expect(f.log.ring[0].kind).toBe("k50");
    expect(f.log.ring[0].iso).toBe(new Date(1_000_000).toISOString().slice(11, 23));
    expect(f.log.ring[0].iso).toMatch(/^\d\d:\d\d:\d\d\.\d\d\d$/);
  });

  it("saves at once when the last save is 400 ms old, else once 400 ms later", () => {
    const f = fixture();
    f.log.record("a");
    expect(f.savedKinds()).toEqual(["a"]);
    f.advance(100);
    f.log.record("b");
    f.log.record("c");
    expect(f.savedKinds()).toEqual(["a"]);
    expect(f.timers).toHaveLength(1);
    f.advance(400);
    expect(f.savedKinds()).toEqual(["a", "b", "c"]);
    expect(JSON.parse(f.stored.get(CURRENT_LOG_KEY)!).bootedAt).toBe(1_000_000);
  });

  it("moves the previous run aside, and clear removes both", () => {
    const f = fixture();
    expect(f.log.keepPreviousRun()).toBeNull();
    f.stored.set(
      CURRENT_LOG_KEY,
      JSON.stringify({ bootedAt: 1, log: [{ kind: "x" }, { kind: "y" }] }),
    );
    expect(f.log.keepPreviousRun()).toBe(2);
    expect(f.log.readPrevious()).toEqual([{ kind: "x" }, { kind: "y" }]);
    f.log.clear();
    expect([...f.stored.keys()]).toEqual([]);
    f.stored.set(PREVIOUS_LOG_KEY, "{not json");
    expect(f.log.readPrevious()).toBeNull();
  });

  it("survives a storage that throws", () => {
    const f = fixture();
    f.stored.set = () => {
      throw new Error("QuotaExceededError");
    };
    expect(() => f.log.record("a")).not.toThrow();
    expect(() => f.log.saveNow()).not.toThrow();
  });
});

describe("posting", () => {
  it("waits for five entries unless urgent, and sends one batch at a time", () => {
    const f = fixture();
    for (let i = 0; i < 4; i++) f.log.record("pointerdown");
    expect(f.posts).toHaveLength(0);
    f.log.record("click");
    expect(f.posts).toHaveLength(1);
    expect(f.posts[0].body.session).toBe("run-1");
    expect(f.posts[0].body.entries).toHaveLength(5);
    f.log.record("MARK:taskFinished");
    expect(f.posts).toHaveLength(1);
    expect(f.log.outbox).toHaveLength(1);
  });

  it("with no endpoint keeps at most the newest 200 of a failed batch, and backs off", async () => {
    const f = fixture(() => Promise.reject(new TypeError("Failed to fetch")));
    for (let i = 0; i < 400; i++) f.log.record(`k${i}`);
    // the first post took 5 entries; everything after waited behind it
    await settle();
    expect(f.posts).toHaveLength(1);
    expect(f.log.outbox).toHaveLength(400);
    f.log.record("MARK:too-soon");
    expect(f.posts).toHaveLength(1);
    const gaps: number[] = [];
    let last = 0;
    for (let second = 1; second <= 200; second++) {
      f.advance(1_000);
      f.log.record("MARK:tick");
      if (f.posts.length > gaps.length + 1) {
        gaps.push(second - last);
        last = second;
      }
      await settle();
    }
    // 1 s, 2 s, 4 s… up to a minute between attempts
    expect(gaps.slice(0, 7)).toEqual([1, 2, 4, 8, 16, 32, 60]);
    expect(f.log.outbox.length).toBeLessThanOrEqual(200 + 60);
    expect(f.log.outbox.at(-1)?.kind).toBe("MARK:tick");
    expect(f.log.ring).toHaveLength(600);
  });

  it("never holds more than 600 entries waiting to be posted", async () => {
    const f = fixture(() => Promise.reject(new TypeError("Failed to fetch")));
    f.log.record("MARK:first");
    await settle();
    for (let i = 0; i < 2_000; i++) f.log.record(`k${i}`);
    expect(f.log.outbox).toHaveLength(600);
    expect(f.log.outbox.at(-1)?.kind).toBe("k1999");
  });

  it("posts again at once after a success", async () => {
    const f = fixture(() => Promise.resolve());
    f.log.record("MARK:a");
    await settle();
    f.log.record("MARK:b");
    expect(f.posts.map((p) => p.body.entries.map((e) => e.kind))).toEqual([["MARK:a"], ["MARK:b"]]);
  });

  it("marks small batches to outlive the page and sends big ones plainly", () => {
    const f = fixture();
    f.log.record("MARK:small");
    const big = "x".repeat(70_000);
    const g = fixture();
    g.log.record("MARK:big", { big });
    expect(f.posts[0].keepalive).toBe(true);
    expect(g.posts[0].keepalive).toBe(false);
  });
});
