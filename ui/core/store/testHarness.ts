// Builds a store wired to throw-away cloud and worker servers on loopback,
// with a recording double in place of the browser's event stream.

import { vi } from "vitest";
import type { StoreApi } from "zustand/vanilla";
import type { TaskEvent } from "../api";
import { startFakeServer, type FakeServer } from "../testing/fakeServer";
import { trackRequests } from "../testing/timers";
import type { AppStore } from "./contract";
import type { StoreDeps } from "./context";

export interface FakeStream {
  taskId: string;
  emit(event: TaskEvent): void;
  end(): void;
  closed: boolean;
}

export interface Harness {
  cloud: FakeServer;
  worker: FakeServer;
  api: typeof import("../api");
  /** A store on the two servers; `overrides` replace some of its dependencies. */
  newStore(overrides?: Partial<StoreDeps>): StoreApi<AppStore>;
  streams: FakeStream[];
  marks: { name: string; info?: Record<string, unknown> }[];
  reloads: { count: number };
  opened: string[];
  reset(): void;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  trackRequests();
  const cloud = await startFakeServer();
  const worker = await startFakeServer();
  vi.stubEnv("VITE_ZAVO_CLOUD_BASE_URL", cloud.url);
  vi.stubEnv("VITE_ZAVO_WORKER_BASE_URL", worker.url);
  vi.resetModules();
  const api = await import("../api");
  const { createAppStore } = await import("./createAppStore");
  const streams: FakeStream[] = [];
  const marks: Harness["marks"] = [];
  const reloads = { count: 0 };
  const opened: string[] = [];

  const newStore = (overrides: Partial<StoreDeps> = {}) =>
    createAppStore({
      openTaskEventStream(taskId, onEvent, onClosed) {
        const stream: FakeStream = {
          taskId,
          closed: false,
          emit: (event) => onEvent(event),
          end() {
            stream.closed = true;
            onClosed();
          },
        };
        streams.push(stream);
        return {
          close() {
            stream.closed = true;
          },
        };
      },
      mark: (name, info) => marks.push({ name, info }),
      reloadPage: () => reloads.count++,
      openInBrowser: async (url) => {
        opened.push(url);
      },
      ...overrides,
    });

  return {
    cloud,
    worker,
    api,
    newStore,
    streams,
    marks,
    reloads,
    opened,
    reset() {
      for (const server of [cloud, worker]) {
        server.dropHung();
        server.requests.length = 0;
        server.routes.clear();
      }
      streams.length = 0;
      marks.length = 0;
      opened.length = 0;
      reloads.count = 0;
      localStorage.clear();
      api.setSessionToken(null);
      api.setChannelMode(false, null);
    },
    async close() {
      vi.unstubAllEnvs();
      await Promise.all([cloud.close(), worker.close()]);
    },
  };
}
