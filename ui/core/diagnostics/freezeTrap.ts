// Freeze diagnostics: from the first moment of the page, record inputs, the
// hidden states that can leave the interface deaf to clicks (pointer captures,
// native dialogs, drags, covering overlays) and the application's marks, and
// offer `__zavoTrap` on the console to inspect and release them.

import { ButtonProbe, clickableSummary, describeElement, type ProbeResult } from "./elements";
import { DiagnosticLog, type Entry } from "./log";

const HEARTBEAT_MS = 1_000;
const HEARTBEAT_EVERY_MS = 15_000;
const POINTERMOVE_SAMPLE_MS = 1_000;
const INPUT_KINDS = [
  "pointermove",
  "pointerdown",
  "pointerup",
  "pointercancel",
  "mousedown",
  "click",
  "keydown",
  "contextmenu",
  "gotpointercapture",
  "lostpointercapture",
  "dragstart",
  "dragend",
  "drop",
] as const;

interface HeldCapture {
  element: Element;
  since: number;
  stack: string[];
}

export interface Snapshot {
  clickable: string;
  hit: ProbeResult;
  focus: boolean;
  visibility: DocumentVisibilityState;
  active: string | null;
  capturesOpen: number;
  capturesOnDeadNode: number;
  nativeModalsOpen: number;
  dragActive: boolean;
  openDialogEls: number;
  bodyInert: boolean;
  bodyPointerEvents: string;
  msSinceInput: number;
  lastInputKind: string;
}

declare global {
  interface Window {
    __zavoTrapInstalled?: boolean;
    __zavoTrap?: ZavoTrapConsole;
  }
}

export interface ZavoTrapConsole {
  dump(): void;
  prev(): void;
  state(): Snapshot;
  captures(): ReturnType<typeof heldCaptures>;
  listeners(): string[];
  unstick(): string;
  clear(): void;
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function newRunId(bootedAt: number): string {
  const random = Array.from({ length: 5 }, () => Math.floor(Math.random() * 36).toString(36));
  return `${new Date(bootedAt).toISOString().slice(0, 19)}-${random.join("")}`;
}

const bootedAt =
  typeof performance !== "undefined" ? Math.round(performance.timeOrigin) : Date.now();
let log: DiagnosticLog | null = null;
const captures = new Map<number, HeldCapture>();
const listenerCounts = { window: new Map<string, number>(), document: new Map<string, number>() };
let nativeModalsOpen = 0;
let lastInputAt = bootedAt;
let lastInputKind = "boot";
let dragActive = false;

function theLog(): DiagnosticLog {
  log ??= new DiagnosticLog(
    {
      storage: safeStorage(),
      post: (url, body, keepalive) => fetch(url, { method: "POST", body, keepalive }),
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    bootedAt,
    newRunId(bootedAt),
  );
  return log;
}

export function record(kind: string, info: Record<string, unknown> = {}): void {
  theLog().record(kind, info);
}

/** An application milestone; saved at once so that it survives a freeze. */
export function mark(name: string, info: Record<string, unknown> = {}): void {
  theLog().record(`MARK:${name}`, info);
  theLog().saveNow();
}

function heldCaptures() {
  const now = Date.now();
  return [...captures].map(([pointerId, held]) => ({
    pointerId,
    element: describeElement(held.element),
    connected: held.element.isConnected,
    heldMs: now - held.since,
    stack: held.stack,
  }));
}

function listenerSummary(): string[] {
  const rows: [string, number][] = [];
  for (const [target, counts] of Object.entries(listenerCounts)) {
    for (const [type, count] of counts) if (count > 3) rows.push([`${target}:${type}`, count]);
  }
  return rows
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12)
    .map(([name, count]) => `${name}=${count}`);
}

let buttonProbe: ButtonProbe | null = null;

/** A changing page gets a fresh clickability probe at most this often from the heartbeat. */
const HEARTBEAT_PROBE_MAX_AGE_MS = 15_000;

export function snapshot(probeMaxAgeMs = 0): Snapshot {
  buttonProbe ??= new ButtonProbe(document, window);
  const probe = buttonProbe.probe(probeMaxAgeMs);
  const held = [...captures.values()];
  const body = document.body;
  return {
    clickable: clickableSummary(probe),
    hit: probe,
    focus: document.hasFocus(),
    visibility: document.visibilityState,
    active: describeElement(document.activeElement),
    capturesOpen: held.length,
    capturesOnDeadNode: held.filter((c) => !c.element.isConnected).length,
    nativeModalsOpen,
    dragActive,
    openDialogEls: document.querySelectorAll("dialog[open]").length,
    bodyInert: body?.inert ?? false,
    bodyPointerEvents: body ? getComputedStyle(body).pointerEvents : "",
    msSinceInput: Date.now() - lastInputAt,
    lastInputKind,
  };
}

let lastStateKey = "";
let lastHeartbeatLog = 0;

/** One tick of the heartbeat: snapshot, log on change (or every 15 s), post. */
export function heartbeat(): void {
  const snap = snapshot(HEARTBEAT_PROBE_MAX_AGE_MS);
  const { msSinceInput: _ms, hit: _hit, ...stable } = snap;
  void _ms;
  void _hit;
  const key = JSON.stringify(stable);
  const now = Date.now();
  const info = { ...snap, captures: heldCaptures(), listeners: listenerSummary() };
  if (key !== lastStateKey) {
    lastStateKey = key;
    lastHeartbeatLog = now;
    record("state", info);
  } else if (now - lastHeartbeatLog > HEARTBEAT_EVERY_MS) {
    lastHeartbeatLog = now;
    record("heartbeat", info);
  }
  theLog().post(true);
}

function countListeners(): void {
  const proto = EventTarget.prototype;
  const add = proto.addEventListener;
  const remove = proto.removeEventListener;
  const countsOf = (target: EventTarget) =>
    target === window
      ? listenerCounts.window
      : target === document
        ? listenerCounts.document
        : null;
  proto.addEventListener = function (this: EventTarget, type, listener, options) {
    const counts = countsOf(this);
    if (counts) counts.set(type, (counts.get(type) ?? 0) + 1);
    return add.call(this, type, listener, options);
  };
  proto.removeEventListener = function (this: EventTarget, type, listener, options) {
    const counts = countsOf(this);
    if (counts) counts.set(type, Math.max(0, (counts.get(type) ?? 0) - 1));
    return remove.call(this, type, listener, options);
  };
}

function trackPointerCapture(): void {
  const proto = Element.prototype;
  const take = proto.setPointerCapture;
  const release = proto.releasePointerCapture;
  proto.setPointerCapture = function (this: Element, pointerId: number) {
    const stack = (new Error().stack ?? "")
      .split("\n")
      .slice(2, 7)
      .map((line) => line.trim());
    captures.set(pointerId, { element: this, since: Date.now(), stack });
    record("setPointerCapture", { pointerId, element: describeElement(this) });
    return take.call(this, pointerId);
  };
  proto.releasePointerCapture = function (this: Element, pointerId: number) {
    captures.delete(pointerId);
    record("releasePointerCapture", { pointerId, element: describeElement(this) });
    return release.call(this, pointerId);
  };
}

function trackNativeDialogs(): void {
  for (const name of ["confirm", "prompt", "alert"] as const) {
    const original = window[name] as (...args: unknown[]) => unknown;
    (window as unknown as Record<string, unknown>)[name] = function (...args: unknown[]) {
      nativeModalsOpen++;
      record("nativeDialog:open", { name, open: nativeModalsOpen });
      theLog().saveNow();
      try {
        return original.apply(window, args);
      } finally {
        nativeModalsOpen = Math.max(0, nativeModalsOpen - 1);
        record("nativeDialog:close", { name, open: nativeModalsOpen });
      }
    };
  }
  const open = window.open;
  window.open = function (url?: string | URL, ...rest: unknown[]) {
    record("window.open", { url: url === undefined ? null : String(url) });
    theLog().saveNow();
    return (open as (...a: unknown[]) => Window | null).call(window, url, ...rest);
  };
}

function listenToInputs(): void {
  let lastMoveLogged = 0;
  const options = { capture: true, passive: true };
  for (const kind of INPUT_KINDS) {
    window.addEventListener(
      kind,
      (event) => {
        lastInputAt = Date.now();
        lastInputKind = kind;
        if (kind === "pointermove") {
          if (lastInputAt - lastMoveLogged >= POINTERMOVE_SAMPLE_MS) {
            lastMoveLogged = lastInputAt;
            record(kind);
          }
          return;
        }
        const target = describeElement(event.target as Element | null);
        if (kind === "gotpointercapture" || kind === "lostpointercapture") {
          record(kind, { target, pointerId: (event as PointerEvent).pointerId });
          return;
        }
        const info: Record<string, unknown> = { target, handled: event.defaultPrevented };
        if ("clientX" in event) {
          info.x = (event as MouseEvent).clientX;
          info.y = (event as MouseEvent).clientY;
        }
        if (kind === "dragstart") dragActive = true;
        if (kind === "dragend" || kind === "drop") dragActive = false;
        record(kind, info);
        if (kind === "dragstart") theLog().saveNow();
      },
      options,
    );
  }
  window.addEventListener("focus", () => record("window:focus", { hasFocus: document.hasFocus() }));
  window.addEventListener("blur", () => record("window:blur", { hasFocus: document.hasFocus() }));
  document.addEventListener("visibilitychange", () =>
    record("visibilitychange", { state: document.visibilityState }),
  );
  window.addEventListener("error", (event) =>
    record("ERROR", { message: event.message, source: `${event.filename}:${event.lineno}` }),
  );
  window.addEventListener("unhandledrejection", (event) =>
    record("UNHANDLED_REJECTION", { reason: String(event.reason).slice(0, 300) }),
  );
  window.addEventListener("beforeunload", () => {
    record("beforeunload");
    theLog().saveNow();
  });
}

function printRing(entries: Entry[], label: string): void {
  if (entries.length === 0) {
    console.log(`[zavo-trap] ${label}: vazio.`);
    return;
  }
  console.groupCollapsed(`[zavo-trap] ${label} — ${entries.length} eventos`);
  console.table(entries.map((e) => ({ hora: e.iso, evento: e.kind, ...e.info })));
  console.log("JSON completo (copie e cole pra mim):", JSON.stringify(entries));
  console.groupEnd();
  const finish = entries.filter((e) => e.kind.startsWith("MARK:task")).at(-1);
  if (finish) {
    const after = entries.filter((e) => e.t >= finish.t);
    console.log(
      `[zavo-trap] >>> ${after.length} eventos APÓS o término da tarefa (${finish.kind}, ${finish.iso}):`,
      after,
    );
  }
}

export function unstick(): string {
  const before = snapshot();
  const notes: string[] = [];
  for (const [pointerId, held] of captures) {
    const element = describeElement(held.element);
    try {
      held.element.releasePointerCapture(pointerId);
      notes.push(
        `releasePointerCapture(${pointerId}) em ${element} (connected=${held.element.isConnected})`,
      );
    } catch (err) {
      notes.push(`falhou releasePointerCapture(${pointerId}): ${String(err)}`);
    }
    captures.delete(pointerId);
  }
  for (const type of ["keydown", "keyup"]) {
    document.dispatchEvent(
      new KeyboardEvent(type, { key: "Escape", code: "Escape", keyCode: 27, bubbles: true }),
    );
  }
  notes.push("Escape despachado (cancela arraste nativo)");
  try {
    (document.activeElement as HTMLElement | null)?.blur?.();
    window.focus();
    document.body?.focus();
    notes.push("foco devolvido à janela");
  } catch (err) {
    notes.push(`falhou devolver foco: ${String(err)}`);
  }
  const after = snapshot();
  record("MARK:unstick", { before, notes, after });
  theLog().saveNow();
  console.log("[zavo-trap] unstick():", notes, before, after);
  return "Tente clicar agora. Se destravou, me diga QUAL item da lista acima era o culpado.";
}

/** Installs everything once per page; runs before any other code of the interface. */
export function installFreezeTrap(): void {
  if (typeof window === "undefined" || window.__zavoTrapInstalled) return;
  window.__zavoTrapInstalled = true;
  const trapLog = theLog();
  const previous = trapLog.keepPreviousRun();
  if (previous !== null) {
    console.log(
      `[zavo-trap] log da sessão anterior guardado (${previous} eventos). Se ela travou, rode __zavoTrap.prev() para ver.`,
    );
  }
  countListeners();
  trackPointerCapture();
  trackNativeDialogs();
  listenToInputs();
  setInterval(heartbeat, HEARTBEAT_MS);
  mark("boot", { ...snapshot() });
  window.__zavoTrap = {
    dump: () => printRing(trapLog.ring, "sessão atual"),
    prev() {
      const entries = trapLog.readPrevious();
      if (entries === null) console.log("[zavo-trap] sem log anterior.");
      else printRing(entries, "sessão anterior");
    },
    state: () => snapshot(),
    captures: heldCaptures,
    listeners: listenerSummary,
    unstick,
    clear() {
      trapLog.clear();
      console.log("[zavo-trap] histórico zerado.");
    },
  };
  console.log(
    "[zavo-trap] armado. Ao travar: rode __zavoTrap.unstick(). Depois do reload: __zavoTrap.prev()",
  );
}
