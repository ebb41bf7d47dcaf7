// The settings views on the real store, against throw-away cloud and worker
// servers: the store and the views are loaded after the harness pointed the
// clients at its servers.

import { cleanup } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { startHarness, type Harness } from "../core/store/testHarness";

export interface ViewBench {
  h: Harness;
  appStore: typeof import("../core/store").appStore;
  /** The JSON bodies sent to one route ("PUT /api/..."), in order. */
  sent(route: string): unknown[];
  /** A reply held until `release` is called. */
  held<T>(): { reply: Promise<T>; release: (value: T) => void };
}

export function viewBench(): ViewBench {
  const bench = {} as ViewBench;
  let pristine: ReturnType<ViewBench["appStore"]["getState"]>;
  beforeAll(async () => {
    bench.h = await startHarness();
    ({ appStore: bench.appStore } = await import("../core/store"));
    pristine = bench.appStore.getState();
  });
  afterAll(() => bench.h.close());
  beforeEach(() => {
    bench.h.reset();
    bench.appStore.setState(pristine, true);
  });
  afterEach(cleanup);
  bench.sent = (route) => {
    const [method, path] = route.split(" ");
    return [...bench.h.cloud.requests, ...bench.h.worker.requests]
      .filter((r) => r.method === method && r.path === path)
      .map((r) => (r.body ? JSON.parse(r.body) : null));
  };
  bench.held = <T>() => {
    let release: (value: T) => void = () => {};
    const reply = new Promise<T>((resolve) => (release = resolve));
    return { reply, release };
  };
  return bench;
}
