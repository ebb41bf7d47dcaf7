// The ring of diagnostic entries: kept in local storage so that the log of
// a frozen run survives the reload, and posted in batches to a developer's
// local endpoint when one listens.

export const CURRENT_LOG_KEY = "zavo.freezeTrap.v1";
export const PREVIOUS_LOG_KEY = "zavo.freezeTrap.prev";
export const RING_SIZE = 600;
export const SAVE_DELAY_MS = 400;
export const DEBUG_ENDPOINT = "http://127.0.0.1:8000/api/debug/ui-log";
const KEEP_AFTER_FAILED_POST = 200;
/** After failed posts, wait 1 s, 2 s, 4 s… (at most a minute) before trying again. */
const RETRY_FIRST_MS = 1_000;
const RETRY_MAX_MS = 60_000;
const BATCH_MIN = 5;
/** Browsers refuse keep-alive bodies above 64 KiB; larger batches are sent plainly. */
const KEEPALIVE_LIMIT = 60_000;

export interface Entry {
  t: number;
  iso: string;
  kind: string;
  info: Record<string, unknown>;
}

export interface StoredLog {
  bootedAt: number;
  log: Entry[];
}

export interface LogEnv {
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  post: (url: string, body: string, keepalive: boolean) => Promise<unknown>;
  now: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

export function timeOfDay(t: number): string {
  return new Date(t).toISOString().slice(11, 23);
}

/** Entries never change once recorded, so each is serialised once however often it is re-sent. */
const serialised = new WeakMap<Entry, string>();
function entryJson(entry: Entry): string {
  let text = serialised.get(entry);
  if (text === undefined) {
    text = JSON.stringify(entry);
    serialised.set(entry, text);
  }
  return text;
}

export class DiagnosticLog {
  ring: Entry[] = [];
  outbox: Entry[] = [];
  private posting = false;
  private failures = 0;
  private retryAt = 0;
  private lastSave = 0;
  private saveTimer: unknown = null;

  constructor(
    private readonly env: LogEnv,
    readonly bootedAt: number,
    readonly runId: string,
  ) {}

  record(kind: string, info: Record<string, unknown> = {}): Entry {
    const t = this.env.now();
    const entry: Entry = { t, iso: timeOfDay(t), kind, info };
    this.ring.push(entry);
    this.outbox.push(entry);
    if (this.ring.length > RING_SIZE) this.ring.splice(0, this.ring.length - RING_SIZE);
    // while no endpoint answers, the outbox never holds more than the ring
    if (this.outbox.length > RING_SIZE) this.outbox.splice(0, this.outbox.length - RING_SIZE);
    this.post(kind.startsWith("MARK:") || kind === "state" || kind === "ERROR");
    this.scheduleSave();
    return entry;
  }

  saveNow(): void {
    if (this.saveTimer !== null) {
      this.env.clearTimer(this.saveTimer);
      this.saveTimer = null;
    }
    this.lastSave = this.env.now();
    try {
      // the same text as JSON.stringify of a StoredLog, built from the cached entries
      const record = `{"bootedAt":${this.bootedAt},"log":[${this.ring.map(entryJson).join(",")}]}`;
      this.env.storage?.setItem(CURRENT_LOG_KEY, record);
    } catch {
      // storage full or blocked: the in-memory ring still holds the log
    }
  }

  scheduleSave(): void {
    if (this.env.now() - this.lastSave >= SAVE_DELAY_MS) {
      this.saveNow();
    } else if (this.saveTimer === null) {
      this.saveTimer = this.env.setTimer(() => {
        this.saveTimer = null;
        this.saveNow();
      }, SAVE_DELAY_MS);
    }
  }

  post(urgent: boolean): void {
    if (this.posting || this.outbox.length === 0) return;
    if (!urgent && this.outbox.length < BATCH_MIN) return;
    if (this.env.now() < this.retryAt) return;
    const batch = this.outbox;
    this.outbox = [];
    this.posting = true;
    const body = `{"session":${JSON.stringify(this.runId)},"entries":[${batch.map(entryJson).join(",")}]}`;
    let sending: Promise<unknown>;
    try {
      sending = this.env.post(DEBUG_ENDPOINT, body, body.length <= KEEPALIVE_LIMIT);
    } catch (err) {
      sending = Promise.reject(err);
    }
    sending
      .then(() => {
        this.failures = 0;
        this.retryAt = 0;
      })
      .catch(() => {
        this.outbox = [...batch.slice(-KEEP_AFTER_FAILED_POST), ...this.outbox];
        this.failures++;
        const wait = Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** (this.failures - 1));
        this.retryAt = this.env.now() + wait;
      })
      .finally(() => {
        this.posting = false;
      });
  }

  /** Moves the previous run's stored log aside; returns its entry count, or null. */
  keepPreviousRun(): number | null {
    try {
      const text = this.env.storage?.getItem(CURRENT_LOG_KEY);
      if (!text) return null;
      this.env.storage?.setItem(PREVIOUS_LOG_KEY, text);
      const stored = JSON.parse(text) as Partial<StoredLog>;
      return Array.isArray(stored.log) ? stored.log.length : 0;
    } catch {
      return null;
    }
  }

  readPrevious(): Entry[] | null {
    try {
      const text = this.env.storage?.getItem(PREVIOUS_LOG_KEY);
      if (!text) return null;
      const stored = JSON.parse(text) as Partial<StoredLog>;
      return Array.isArray(stored.log) ? stored.log : null;
    } catch {
      return null;
    }
  }

  clear(): void {
    this.ring = [];
    try {
      this.env.storage?.removeItem(CURRENT_LOG_KEY);
      this.env.storage?.removeItem(PREVIOUS_LOG_KEY);
    } catch {
      // storage blocked: nothing stored to clear
    }
  }
}
