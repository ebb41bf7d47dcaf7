// What every group of store actions works with: the store's own read and
// write, the services, and the two registries kept beside the state.

import {
  analysisApi,
  authorizeChannelFolder,
  cloudApi,
  openTaskEventStream,
  setSessionToken,
  workerApi,
  type CloudApi,
  type EventStreamHandle,
} from "../api";
import { mark } from "../diagnostics/freezeTrap";
import { openInBrowser } from "../host/browser";
import { hostUpdater, type Updater } from "../host/updater";
import { protectForSend, restoreInbound } from "../protection/relay";
import type { AnalysisApi, AppState, AppStore } from "./contract";

export interface StoreDeps {
  cloudApi: CloudApi;
  analysisApi: AnalysisApi;
  workerApi: typeof workerApi;
  openTaskEventStream: typeof openTaskEventStream;
  authorizeChannelFolder: typeof authorizeChannelFolder;
  setSessionToken: typeof setSessionToken;
  restoreInbound: typeof restoreInbound;
  protectForSend: typeof protectForSend;
  mark: (name: string, info?: Record<string, unknown>) => void;
  reloadPage: () => void;
  openInBrowser: (url: string) => Promise<void>;
  updater: Updater;
}

export const defaultDeps: StoreDeps = {
  cloudApi,
  analysisApi,
  workerApi,
  openTaskEventStream,
  authorizeChannelFolder,
  setSessionToken,
  restoreInbound,
  protectForSend,
  mark,
  reloadPage: () => window.location.reload(),
  openInBrowser,
  updater: hostUpdater,
};

export interface StoreContext {
  set(partial: Partial<AppState>): void;
  get(): AppStore;
  deps: StoreDeps;
  /** Open task event streams, by task id; at most one per task. */
  streams: Map<string, EventStreamHandle>;
  /** The resolver of the protection review under way, if any. */
  review: { resolve: ((value: string | null) => void) | null };
}

export function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Runs an action in the background; its failure is already handled inside. */
export function background(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}
