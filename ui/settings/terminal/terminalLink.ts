// Joins one terminal widget to one session socket: output to the screen,
// keystrokes and size changes to the worker.

export type LinkState = "connecting" | "connected" | "closed" | "error";

/** What the link needs of the terminal widget. */
export interface TerminalScreen {
  write(data: string): void;
  /** Fits the widget to its host; the size in character cells after fitting. */
  fit(): { cols: number; rows: number } | null;
  onData(listener: (data: string) => void): { dispose(): void };
}

/** What the link needs of a WebSocket. */
export interface SessionSocket {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
}

export interface LinkTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestAnimationFrame(run: () => void): unknown;
}

export interface TerminalLink {
  /** The host or the window changed size. */
  resized(): void;
  detach(): void;
}

export const RESIZE_DELAY_MS = 120;
const OPEN = 1;

const browserTimers: LinkTimers = {
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
  requestAnimationFrame: (run) => window.requestAnimationFrame(run),
};

export function linkTerminal(
  screen: TerminalScreen,
  socket: SessionSocket,
  onState: (state: LinkState) => void,
  timers: LinkTimers = browserTimers,
): TerminalLink {
  // What the user types before the socket opens goes out once it does.
  let typedEarly: string[] = [];
  let pendingFit: unknown = null;
  let detached = false;
  let ended = false;

  const open = () => socket.readyState === OPEN;
  const sendSize = () => {
    const size = screen.fit();
    if (size && open()) socket.send(JSON.stringify({ type: "resize", ...size }));
  };

  socket.onopen = () => {
    onState("connected");
    if (typedEarly.length > 0) {
      socket.send(JSON.stringify({ type: "input", data: typedEarly.join("") }));
      typedEarly = [];
    }
    // the host has its final size only after the next layout
    timers.requestAnimationFrame(() => timers.requestAnimationFrame(sendSize));
  };
  socket.onmessage = (event) => {
    screen.write(typeof event.data === "string" ? event.data : String(event.data));
  };
  socket.onclose = () => {
    ended = true;
    typedEarly = [];
    onState("closed");
  };
  socket.onerror = () => {
    ended = true;
    typedEarly = [];
    onState("error");
  };

  const typing = screen.onData((data) => {
    if (open()) socket.send(JSON.stringify({ type: "input", data }));
    else if (!ended) typedEarly.push(data);
  });

  return {
    resized() {
      if (detached) return;
      if (pendingFit !== null) timers.clearTimeout(pendingFit);
      pendingFit = timers.setTimeout(() => {
        pendingFit = null;
        sendSize();
      }, RESIZE_DELAY_MS);
    },
    detach() {
      if (detached) return;
      detached = true;
      if (pendingFit !== null) timers.clearTimeout(pendingFit);
      typing.dispose();
      try {
        socket.close();
      } catch {
        // already closed
      }
    },
  };
}
