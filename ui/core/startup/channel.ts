// Keeps the local worker linked to the cloud service for the signed-in user
// and the current work folder, and decides channel mode.

import type { StoreApi } from "zustand/vanilla";
import { cloudApi, setChannelMode, workerApi } from "../api";
import { cloudBaseUrl } from "../config";
import type { AppStore } from "../store";

export const CHANNEL_CHECK_MS = 15_000;

export interface ChannelDeps {
  estadoWorker: () => Promise<{ transporte: string }>;
  configurarCanal: (servidor: string, token: string) => Promise<unknown>;
  pastasCanal: (pastas: string[]) => Promise<unknown>;
  estadoCanal: typeof workerApi.estadoCanal;
  setChannelMode: typeof setChannelMode;
  cloudBaseUrl: string;
  logError: (...args: unknown[]) => void;
}

const defaultDeps: ChannelDeps = {
  estadoWorker: cloudApi.estadoWorker,
  configurarCanal: workerApi.configurarCanal,
  pastasCanal: workerApi.pastasCanal,
  estadoCanal: workerApi.estadoCanal,
  setChannelMode,
  cloudBaseUrl,
  logError: (...args) => console.error(...args),
};

/** Paths and addresses compare without slash direction, trailing slashes or case. */
export function normalizeLocation(text: string): string {
  return text.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

const UNSET = Symbol("unset");

export function createChannelBootstrap(overrides: Partial<ChannelDeps> = {}) {
  const deps: ChannelDeps = { ...defaultDeps, ...overrides };
  let lastChannelToken: string | null = null;
  let lastChannelFolder: string | null | typeof UNSET = UNSET;
  // Tells the attached store that the worker now holds the folder: views that
  // failed to reach it before may try again.
  let foldersSent = () => {};

  async function workerLinked(): Promise<boolean> {
    try {
      return (await deps.estadoWorker()).transporte === "canal";
    } catch {
      return false;
    }
  }

  // One hand-over at a time, in the order asked: an earlier one that waited
  // longer on the worker must not undo a later one (an empty folder list sent
  // after the folder).
  let handOvers: Promise<void> = Promise.resolve();
  function configureChannel(token: string | null, folder: string | null): Promise<void> {
    const next = handOvers.then(() => handOver(token, folder));
    handOvers = next.catch(() => {});
    return next;
  }

  async function handOver(token: string | null, folder: string | null): Promise<void> {
    if (!token) return;
    const linked = await workerLinked();
    deps.setChannelMode(linked, folder);
    if (!linked) return;
    try {
      if (token !== lastChannelToken) {
        await deps.configurarCanal(deps.cloudBaseUrl, token);
        lastChannelToken = token;
      }
      if (folder !== lastChannelFolder) {
        await deps.pastasCanal(folder ? [folder] : []);
        lastChannelFolder = folder;
        foldersSent();
      }
    } catch (err) {
      deps.logError("[canal] não foi possível configurar o Zavo local:", err);
    }
  }

  /** Forgets what the worker no longer holds, then configures it again. */
  async function checkChannel(token: string | null, folder: string | null): Promise<void> {
    if (!token || !(await workerLinked())) return;
    let state: Awaited<ReturnType<ChannelDeps["estadoCanal"]>>;
    try {
      state = await deps.estadoCanal();
    } catch {
      lastChannelToken = null;
      lastChannelFolder = UNSET;
      return;
    }
    const refused = !state.conectado && (state.erro ?? "").includes("recusou");
    const otherServer =
      normalizeLocation(state.servidor ?? "") !== normalizeLocation(deps.cloudBaseUrl);
    if (!state.configurado || otherServer || refused) lastChannelToken = null;
    const pastas = Array.isArray(state.pastas) ? state.pastas : [];
    if (folder && !pastas.some((p) => normalizeLocation(p) === normalizeLocation(folder))) {
      lastChannelFolder = UNSET;
    }
    await configureChannel(token, folder);
  }

  /** Follows the store's token and work folder, and checks every 15 s for the page's life. */
  function attach(store: StoreApi<AppStore>): () => void {
    foldersSent = () => store.getState().noteWorkerFoldersSent();
    const current = () => {
      const state = store.getState();
      return [state.token, state.scope?.root_path ?? null] as const;
    };
    const unsubscribe = store.subscribe((state, previous) => {
      const root = state.scope?.root_path ?? null;
      if (state.token !== previous.token || root !== (previous.scope?.root_path ?? null)) {
        void configureChannel(state.token, root);
      }
    });
    void configureChannel(...current());
    const timer = setInterval(() => void checkChannel(...current()), CHANNEL_CHECK_MS);
    return () => {
      unsubscribe();
      clearInterval(timer);
      foldersSent = () => {};
    };
  }

  return { configureChannel, checkChannel, attach };
}
