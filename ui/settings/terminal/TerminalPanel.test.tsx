import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { workerApi } from "../../core/testing/storeServices";
import { AppStoreProvider, appStore, type AppStore, type TerminalSession } from "../../core/store";
import { createAppStore } from "../../core/store/createAppStore";
import { initialState } from "../../core/store/state";
import type { SessionSocket } from "./terminalLink";

// The widget draws on a canvas jsdom lacks; here it only records.
const widgets: { options: unknown; focused: boolean; disposed: boolean }[] = [];
vi.mock("@xterm/xterm", () => ({
  Terminal: class {
    cols = 80;
    rows = 24;
    record: (typeof widgets)[number];
    constructor(options: unknown) {
      this.record = { options, focused: false, disposed: false };
      widgets.push(this.record);
    }
    loadAddon() {}
    open() {}
    write() {}
    onData() {
      return { dispose() {} };
    }
    focus() {
      this.record.focused = true;
    }
    dispose() {
      this.record.disposed = true;
    }
  },
}));
vi.mock("@xterm/addon-fit", () => ({
  FitAddon: class {
    fit() {}
  },
}));
vi.mock("@xterm/xterm/css/xterm.css", () => ({}));

const { TerminalPanel } = await import("./TerminalPanel");

const pristine = appStore.getState();
let sockets: (SessionSocket & { id: string; readyState: number })[];
let created: number;

function fakeSocket(id: string) {
  const socket = {
    id,
    readyState: 0,
    send() {},
    close() {
      socket.readyState = 3;
    },
    onopen: null,
    onmessage: null,
    onclose: null,
    onerror: null,
  } as SessionSocket & { id: string; readyState: number };
  sockets.push(socket);
  return socket as unknown as WebSocket;
}

const tab = (label: string) => screen.getByRole("tab", { name: label });
const labels = () => screen.queryAllByRole("tab").map((t) => t.textContent);

function setup(sessions: TerminalSession[], active: string | null, withFolder = true) {
  appStore.setState({
    terminalSessions: sessions,
    activeTerminalSessionId: active,
    scope: withFolder
      ? { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" }
      : null,
  });
  return render(<TerminalPanel />);
}

beforeEach(() => {
  widgets.length = 0;
  sockets = [];
  created = 0;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.spyOn(workerApi, "createSession").mockImplementation(async () => ({
    session_id: `s${++created}`,
    chave: "k",
    shell: "bash",
  }));
  vi.spyOn(workerApi, "killSession").mockResolvedValue({});
  appStore.setState(
    {
      ...pristine,
      ...initialState(),
      openTerminalSocket: fakeSocket,
    } as AppStore,
    true,
  );
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  appStore.setState(pristine, true);
});

describe("terminal panel", () => {
  it("opens one session by itself when the folder is known, once per mount", async () => {
    const { rerender } = setup([], null);
    await act(async () => {});
    expect(labels()).toEqual(["bash 1"]);
    await userEvent.click(screen.getByRole("button", { name: "Fechar terminal bash 1" }));
    rerender(<TerminalPanel />);
    await act(async () => {});
    expect(labels()).toEqual([]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("waits for a work folder before opening a session", async () => {
    setup([], null, false);
    await act(async () => {});
    expect(workerApi.createSession).not.toHaveBeenCalled();
  });

  it.each([
    [
      "closing the active tab hands over to the first remaining",
      "b",
      "b",
      ["bash 1", "bash 3"],
      "a",
    ],
    ["closing another tab keeps the active one", "a", "c", ["bash 2", "bash 3"], "c"],
    ["closing the last tab leaves none active", "only", "only", [], null],
  ])("%s", async (_name, closed, active, left, nowActive) => {
    const sessions =
      closed === "only"
        ? [{ id: "only", label: "bash 1" }]
        : [
            { id: "a", label: "bash 1" },
            { id: "b", label: "bash 2" },
            { id: "c", label: "bash 3" },
          ];
    setup(sessions, active);
    const label = sessions.find((s) => s.id === closed)!.label;
    const activations: (string | null)[] = [];
    const stop = appStore.subscribe((s) => activations.push(s.activeTerminalSessionId));
    await userEvent.click(screen.getByRole("button", { name: `Fechar terminal ${label}` }));
    stop();
    expect(labels()).toEqual(left);
    expect(appStore.getState().activeTerminalSessionId).toBe(nowActive);
    // the close button never makes its own tab active on the way
    if (closed !== active) expect(activations).not.toContain(closed);
    if (nowActive)
      expect(
        tab(sessions.find((s) => s.id === nowActive)!.label).getAttribute("aria-selected"),
      ).toBe("true");
  });

  it("a new terminal becomes the active tab and takes the keyboard", async () => {
    setup([{ id: "a", label: "bash 1" }], "a");
    await userEvent.click(screen.getByRole("button", { name: "Novo terminal" }));
    expect(labels()).toEqual(["bash 1", "bash 2"]);
    expect(tab("bash 2").getAttribute("aria-selected")).toBe("true");
    expect(sockets.map((s) => s.id)).toEqual(["a", "s1"]);
    expect(widgets[0].disposed).toBe(true);
    expect(widgets[1].focused).toBe(true);
  });

  it("arrow keys move between tabs and leave the keyboard on the tab strip", async () => {
    setup(
      [
        { id: "a", label: "bash 1" },
        { id: "b", label: "bash 2" },
      ],
      "a",
    );
    tab("bash 1").focus();
    await userEvent.keyboard("{ArrowRight}");
    expect(appStore.getState().activeTerminalSessionId).toBe("b");
    expect(document.activeElement).toBe(tab("bash 2"));
    expect(widgets.at(-1)!.focused).toBe(false);
    await userEvent.keyboard("{ArrowRight}");
    expect(appStore.getState().activeTerminalSessionId).toBe("a");
  });

  it.each([
    ["while connecting", () => {}, "conectando…"],
    [
      "after the socket closed",
      (s: SessionSocket) => s.onclose!({} as CloseEvent),
      "conexão encerrada",
    ],
    [
      "after a socket error",
      (s: SessionSocket) => s.onerror!(new Event("error")),
      "erro de conexão",
    ],
    ["once connected", (s: SessionSocket) => s.onopen!(new Event("open")), null],
  ])("the badge %s reads %j", (_name, happen, text) => {
    setup([{ id: "a", label: "bash 1" }], "a");
    act(() => happen(sockets[0]));
    const badge = screen.queryByRole("status");
    expect(badge?.textContent ?? null).toBe(text);
    if (text === "erro de conexão") expect(badge!.className).toBe("terminal-status-badge error");
  });

  it("uses the widget settings of the panel", () => {
    setup([{ id: "a", label: "bash 1" }], "a");
    expect(widgets[0].options).toEqual({
      screenReaderMode: true,
      cursorBlink: true,
      fontSize: 13,
      fontFamily: '"Cascadia Mono", Consolas, "Courier New", monospace',
      theme: { background: "#1e1e1e", foreground: "#cccccc" },
    });
    expect(within(screen.getByRole("tablist")).getByTitle("bash 1")).toBeTruthy();
  });

  it("keeps the cursor still when the system asks for reduced motion", () => {
    const query = (media: string) => ({ matches: media === "(prefers-reduced-motion: reduce)" });
    vi.stubGlobal("matchMedia", query);
    try {
      setup([{ id: "a", label: "bash 1" }], "a");
      expect(widgets[0].options).toMatchObject({ screenReaderMode: true, cursorBlink: false });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("works on the store a provider hands it, not the app's", async () => {
    // the app's store has a tab of its own, which must neither stop the
    // provided store's first session nor get a socket
    setup([{ id: "app", label: "bash 9" }], "app", false);
    cleanup();
    sockets.length = 0;
    const own = createAppStore();
    own.setState({
      openTerminalSocket: fakeSocket,
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    render(
      <AppStoreProvider store={own}>
        <TerminalPanel />
      </AppStoreProvider>,
    );
    await act(async () => {});
    expect(labels()).toEqual(["bash 1"]);
    expect(own.getState().activeTerminalSessionId).toBe("s1");
    expect(sockets.map((s) => s.id)).toEqual(["s1"]);
    expect(appStore.getState().terminalSessions.map((s) => s.id)).toEqual(["app"]);
  });
});
