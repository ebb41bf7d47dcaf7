// Calls of the updater plug-in, and the native command that stops the worker
// before an install. Download events come back as "zavo:host-event" window
// events on a channel the download names.
import { invoke } from "./bridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
  /** Downloads and verifies the installer; fails on a bad signature. */
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  /** Hands over to the installer; on success the program ends and this never settles. */
  install(): Promise<void>;
  /** Releases the host's handle of this update. */
  close(): Promise<void>;
}

export interface Updater {
  check(): Promise<Update | null>;
  stopWorker(): Promise<void>;
}

interface FoundUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

let lastChannel = 0;

/** Listens for the messages the host sends on a new channel until `close`. */
function openChannel<T>(onMessage: (message: T) => void): { id: number; close(): void } {
  const id = ++lastChannel;
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") return;
    try {
      const parsed = JSON.parse(detail) as { channel?: number; message?: T };
      if (parsed.channel === id && parsed.message !== undefined) onMessage(parsed.message);
    } catch {
      // not ours
    }
  };
  window.addEventListener("zavo:host-event", listener);
  return { id, close: () => window.removeEventListener("zavo:host-event", listener) };
}

function updateOf(found: FoundUpdate): Update {
  const rid = found.rid;
  return {
    version: found.version,
    currentVersion: found.currentVersion,
    date: found.date,
    body: found.body,
    rawJson: found.rawJson,
    async download(onEvent) {
      const channel = openChannel<DownloadEvent>(onEvent);
      try {
        await invoke<void>("plugin:updater|download", { rid, onEvent: channel.id });
      } finally {
        channel.close();
      }
    },
    install: () => invoke<void>("plugin:updater|install", { rid }),
    close: () => invoke<void>("plugin:resources|close", { rid }),
  };
}

export const hostUpdater: Updater = {
  async check() {
    const found = await invoke<FoundUpdate | null>("plugin:updater|check", {});
    return found ? updateOf(found) : null;
  },
  stopWorker: () => invoke<void>("encerrar_worker"),
};
