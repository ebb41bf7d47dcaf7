// What the service sends back holds the model's words with placeholders in
// place of names. Every record the store keeps for the views goes through
// here, so the user reads the names the way they are on disk.

import { channelRootFolder } from "../api";
import { restoreTexts } from "../protection/relay";
import type { StoreDeps } from "./context";

/** Restored texts kept per store, so a poll that brings the same records asks the worker nothing. */
const CACHE_ENTRIES = 500;
const CACHE_CHARS = 4_000_000;

type RestoreRecords = <T>(value: T) => Promise<T>;

function cachedRestorer(restore: (text: string) => Promise<string>): RestoreRecords {
  const cache = new Map<string, string>();
  let chars = 0;
  const remember = (key: string, restored: string) => {
    cache.set(key, restored);
    chars += key.length + restored.length;
    for (const [oldest, value] of cache) {
      if (cache.size <= CACHE_ENTRIES && chars <= CACHE_CHARS) break;
      cache.delete(oldest);
      chars -= oldest.length + value.length;
    }
  };
  const restoreOne = async (text: string) => {
    // the placeholders belong to one folder: another channel folder maps them anew
    const key = `${channelRootFolder() ?? ""}\u0000${text}`;
    const known = cache.get(key);
    if (known !== undefined) return known;
    const restored = await restore(text);
    // an unchanged text may be a failed restoration: it is asked again next time
    if (restored !== text) remember(key, restored);
    return restored;
  };
  return (value) => restoreTexts(value, restoreOne);
}

const restorers = new WeakMap<StoreDeps, RestoreRecords>();

/** The store's restorer: every text inside a record, with the names put back. */
export function restoreRecords(deps: StoreDeps): RestoreRecords {
  let restorer = restorers.get(deps);
  if (!restorer) {
    restorer = cachedRestorer((text) => deps.restoreInbound(text));
    restorers.set(deps, restorer);
  }
  return restorer;
}
