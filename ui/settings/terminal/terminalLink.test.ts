import { describe, expect, it } from "vitest";
import {
  linkTerminal,
  RESIZE_DELAY_MS,
  type LinkState,
  type LinkTimers,
  type SessionSocket,
} from "./terminalLink";

/** Timers and frames that run only when the test says so. */
function manualTimers() {
  let now = 0;
  const timeouts = new Map<number, { at: number; run: () => void }>();
  let frames: (() => void)[] = [];
  let next = 0;
  const timers: LinkTimers = {
    setTimeout(run, ms) {
      timeouts.set(++next, { at: now + ms, run });
      return next;
    },
    clearTimeout: (handle) => timeouts.delete(handle as number),
    requestAnimationFrame: (run) => frames.push(run),
  };
  return {
    timers,
    advance(ms: number) {
      now += ms;
      for (const [id, timeout] of [...timeouts]) {
        if (timeout.at <= now) {
          timeouts.delete(id);
          timeout.run();
        }
      }
    },
    frame() {
      const due = frames;
      frames = [];
      due.forEach((run) => run());
    },
  };
}

function setup() {
  const clock = manualTimers();
  const sent: unknown[] = [];
  const written: string[] = [];
  const states: LinkState[] = [];
  let listener: (data: string) => void = () => {};
  let size = { cols: 80, rows: 24 };
  let closed = 0;
  const socket: SessionSocket & { readyState: number } = {
    readyState: 0,
    send: (data) => sent.push(JSON.parse(data)),
    close: () => closed++,
    onopen: null,
    onmessage: null,
    onclose: null,
    onerror: null,
  };
  const link = linkTerminal(
    {
      write: (data) => written.push(data),
      fit: () => size,
      onData(l) {
        listener = l;
        return { dispose: () => (listener = () => {}) };
      },
    },
    socket,
    (state) => states.push(state),
    clock.timers,
  );
  return {
    clock,
    sent,
    written,
    states,
    link,
    type: (data: string) => listener(data),
    resizeTo(cols: number, rows: number) {
      size = { cols, rows };
      link.resized();
    },
    open() {
      socket.readyState = 1;
      socket.onopen!(new Event("open"));
    },
    message: (data: unknown) => socket.onmessage!({ data } as MessageEvent),
    end(kind: "close" | "error") {
      socket.readyState = 3;
      if (kind === "close") socket.onclose!({} as CloseEvent);
      else socket.onerror!(new Event("error"));
    },
    closed: () => closed,
  };
}

describe("terminal link", () => {
  it("keeps what is typed while connecting and sends it once the socket opens", () => {
    const t = setup();
    t.type("ls");
    t.type("\r");
    expect(t.sent).toEqual([]);
    t.open();
    expect(t.states).toEqual(["connected"]);
    expect(t.sent).toEqual([{ type: "input", data: "ls\r" }]);
    t.type("p");
    expect(t.sent.at(-1)).toEqual({ type: "input", data: "p" });
  });

  it.each(["close", "error"] as const)("after a %s keystrokes are dropped", (kind) => {
    const t = setup();
    t.type("early");
    t.end(kind);
    t.type("late");
    expect(t.states).toEqual([kind === "close" ? "closed" : "error"]);
    expect(t.sent).toEqual([]);
  });

  it("sends its size two frames after opening, and writes output that comes first as it comes", () => {
    const t = setup();
    t.open();
    t.message("olá ");
    t.message(new Uint8Array([0x31]));
    t.clock.frame();
    expect(t.sent).toEqual([]);
    t.clock.frame();
    expect(t.sent).toEqual([{ type: "resize", cols: 80, rows: 24 }]);
    expect(t.written).toEqual(["olá ", "49"]);
  });

  it("a burst of size changes within the delay sends one resize with the last size", () => {
    const t = setup();
    t.open();
    t.clock.frame();
    t.clock.frame();
    t.sent.length = 0;
    for (let i = 0; i < 10; i++) {
      t.resizeTo(100 + i, 30);
      t.clock.advance(RESIZE_DELAY_MS / 4);
    }
    expect(t.sent).toEqual([]);
    t.clock.advance(RESIZE_DELAY_MS);
    expect(t.sent).toEqual([{ type: "resize", cols: 109, rows: 30 }]);
  });

  it("sends no resize while the socket is not open", () => {
    const t = setup();
    t.resizeTo(90, 20);
    t.clock.advance(RESIZE_DELAY_MS);
    expect(t.sent).toEqual([]);
  });

  it("detaching once cancels the pending fit, closes the socket and stops listening", () => {
    const t = setup();
    t.open();
    t.resizeTo(90, 20);
    t.link.detach();
    t.link.detach();
    t.clock.advance(RESIZE_DELAY_MS);
    t.type("x");
    expect(t.sent).toEqual([]);
    expect(t.closed()).toBe(1);
  });
});
