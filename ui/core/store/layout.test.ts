// Layout, stored preferences and notification behaviour of the store.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FileEntry, Task } from "../api";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => {
  h.reset();
  window.innerWidth = 1600;
});

describe("initial state", () => {
  it("has every field in declaration order with its initial value", () => {
    localStorage.setItem("zavo:token", "tk");
    const state = h.newStore().getState();
    const data = Object.fromEntries(
      Object.entries(state).filter(([, value]) => typeof value !== "function"),
    );
    expect(Object.keys(data)).toEqual([
      "theme",
      "autonomy",
      "sidebarVisible",
      "sidebarView",
      "bottomPanelOpen",
      "sidebarWidth",
      "agentPanelWidth",
      "activeTerminalSessionId",
      "procedureDraft",
      "composerDraft",
      "focusPath",
      "workerFoldersSent",
      "preview",
      "fileTabs",
      "error",
      "aviso",
      "reasoningChoice",
      "modelProfiles",
      "modoPacote",
      "status",
      "tools",
      "staged",
      "tasks",
      "saldo",
      "saldoFalhas",
      "procedures",
      "scope",
      "user",
      "token",
      "terminalSessions",
      "activeTaskId",
      "busy",
      "chatTurns",
      "pendingQuestion",
      "procedureCaptureFor",
      "revisaoProtecao",
      "resolvingChangeId",
      "events",
      "updatePrompt",
    ]);
    expect(data).toMatchObject({
      theme: "dark",
      autonomy: "ask_on_irreversible",
      sidebarVisible: true,
      sidebarView: "explorer",
      bottomPanelOpen: false,
      sidebarWidth: 480,
      agentPanelWidth: 480,
      modoPacote: null,
      token: "tk",
      saldoFalhas: 0,
      busy: false,
      error: null,
      updatePrompt: {
        update: null,
        dismissed: false,
        phase: "pergunta",
        received: 0,
        total: null,
        error: null,
      },
    });
  });

  it.each([
    ["autonomous_log", "autonomous_log"],
    ["AUTONOMOUS_LOG", "ask_on_irreversible"],
    [null, "ask_on_irreversible"],
  ])("stored autonomy %j gives %s", (stored, autonomy) => {
    if (stored !== null) localStorage.setItem("zavo:autonomy", stored);
    expect(h.newStore().getState().autonomy).toBe(autonomy);
  });

  it("reads the stored widths clamped to the window", () => {
    localStorage.setItem("zavo:sidebarWidth", "100");
    localStorage.setItem("zavo:agentPanelWidth", "5000");
    const state = h.newStore().getState();
    expect([state.sidebarWidth, state.agentPanelWidth]).toEqual([160, 480]);
  });
});

describe("layout actions", () => {
  it("the chosen theme survives a reload of the page (signing out) but is never stored for good", () => {
    sessionStorage.clear();
    const store = h.newStore();
    expect(store.getState().theme).toBe("dark");
    store.getState().toggleTheme();
    // the page after the reload gets a new store
    expect(h.newStore().getState().theme).toBe("light");
    expect(localStorage.getItem("zavo:theme")).toBeNull();
    h.newStore().getState().toggleTheme();
    expect(h.newStore().getState().theme).toBe("dark");
    sessionStorage.clear();
  });

  it("dragging the agent panel's handle right narrows it; the side bar widens; both are stored", () => {
    localStorage.setItem("zavo:sidebarWidth", "300");
    localStorage.setItem("zavo:agentPanelWidth", "400");
    const store = h.newStore();
    store.getState().resizeAgentPanel(50);
    store.getState().resizeSidebar(50);
    expect([store.getState().agentPanelWidth, store.getState().sidebarWidth]).toEqual([350, 350]);
    expect(localStorage.getItem("zavo:agentPanelWidth")).toBe("350");
    store.getState().resizeAgentPanel(-500);
    store.getState().resizeSidebar(-500);
    expect([store.getState().agentPanelWidth, store.getState().sidebarWidth]).toEqual([480, 160]);
    window.innerWidth = 1000;
    store.getState().resizeAgentPanel(0);
    expect(store.getState().agentPanelWidth).toBe(300);
    expect(localStorage.getItem("zavo:sidebarWidth")).toBe("160");
  });

  it("choosing a side bar view shows the side bar", () => {
    const store = h.newStore();
    store.getState().toggleSidebar();
    store.getState().setSidebarView("procedures");
    expect(store.getState()).toMatchObject({ sidebarVisible: true, sidebarView: "procedures" });
  });

  const file = (name: string): FileEntry => ({ path: `C:/w/${name}`, name });
  it.each([
    { name: "previewed middle tab", close: "b", shown: "b", next: "c" },
    { name: "previewed last tab", close: "c", shown: "c", next: "b" },
    { name: "tab that is not previewed", close: "a", shown: "c", next: "c" },
  ])("closing the $name", ({ close, shown, next }) => {
    const store = h.newStore();
    for (const name of ["a", "b", "c"])
      store.getState().setPreview({ kind: "file", file: file(name) });
    store.getState().setPreview({ kind: "file", file: file(shown) });
    expect(store.getState().fileTabs.map((t) => t.name)).toEqual(["a", "b", "c"]);
    store.getState().closeFileTab(`C:/w/${close}`);
    expect(store.getState().preview).toEqual({ kind: "file", file: file(next) });
    expect(store.getState().fileTabs.map((t) => t.name)).toEqual(
      ["a", "b", "c"].filter((n) => n !== close),
    );
  });

  it("closing the only previewed tab clears the preview", () => {
    const store = h.newStore();
    store.getState().setPreview({ kind: "file", file: file("a") });
    store.getState().closeFileTab("C:/w/a");
    expect(store.getState()).toMatchObject({ preview: null, fileTabs: [] });
  });
});

describe("notifications", () => {
  const task: Task = {
    id: "t1",
    status: "running",
    description: "d",
    created_at: "x",
    updated_at: "y",
  };

  it("an update that changes nothing notifies nobody", () => {
    const store = h.newStore();
    let calls = 0;
    store.subscribe(() => calls++);
    store.getState().setError(null);
    store.setState({ theme: "dark", busy: false });
    expect(calls).toBe(0);
    store.getState().setError("x");
    expect(calls).toBe(1);
  });

  it("a poll that returns the same tasks does not notify subscribers", async () => {
    h.cloud.on("GET /api/tasks", { json: [task] });
    const store = h.newStore();
    await store.getState().refreshTasks();
    const first = store.getState().tasks;
    let calls = 0;
    store.subscribe(() => calls++);
    await store.getState().refreshTasks();
    expect(calls).toBe(0);
    expect(store.getState().tasks).toBe(first);
    h.cloud.on("GET /api/tasks", { json: [{ ...task, status: "done" }] });
    await store.getState().refreshTasks();
    expect(calls).toBe(1);
  });
});

describe("terminal tabs", () => {
  it("needs a work folder, numbers tabs by the open count and hands the active tab on", async () => {
    const store = h.newStore();
    await expect(store.getState().createTerminalSession()).rejects.toThrow(
      "Nenhuma pasta de trabalho selecionada — escolha uma pelo Explorador antes de abrir um terminal.",
    );
    store.setState({
      scope: { root_path: "C:/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    let n = 0;
    h.worker.on("POST /terminal/sessions", () => ({ json: { session_id: `s${++n}` } }));
    h.worker.on("DELETE /terminal/sessions/s1", { status: 500, text: "x" });
    await store.getState().createTerminalSession();
    await store.getState().createTerminalSession();
    expect(store.getState().activeTerminalSessionId).toBe("s2");
    await store.getState().killTerminalSession("s1");
    await store.getState().createTerminalSession();
    expect(store.getState().terminalSessions).toEqual([
      { id: "s2", label: "PowerShell 2" },
      { id: "s3", label: "PowerShell 2" },
    ]);
    store.getState().setActiveTerminalSession("s2");
    await store.getState().killTerminalSession("s2");
    expect(store.getState().activeTerminalSessionId).toBe("s3");
    expect(JSON.parse(h.worker.requests[0].body)).toEqual({ cwd: "C:/w" });
  });

  it("keeps each session's secret and uses it to end the session and to open its stream", async () => {
    const store = h.newStore();
    store.setState({
      scope: { root_path: "/w", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    h.worker.on("POST /terminal/sessions", {
      json: { session_id: "s 1", chave: "k/1", shell: "bash" },
    });
    h.worker.on("DELETE /terminal/sessions/s%201", { json: {} });
    await store.getState().createTerminalSession();
    expect(store.getState().terminalSessions).toEqual([
      { id: "s 1", label: "bash 1", secret: "k/1" },
    ]);
    const socket = store.getState().openTerminalSocket("s 1");
    socket.close();
    expect(socket.url).toBe(
      `${h.worker.url.replace(/^http/, "ws")}/terminal?session_id=s%201&chave=k%2F1`,
    );
    await store.getState().killTerminalSession("s 1");
    expect(h.worker.requests.at(-1)!.url).toBe("/terminal/sessions/s%201?chave=k%2F1");
  });
});

describe("terminal tab names", () => {
  it.each([
    ["bash", 1, false, "bash 1"],
    ["zsh", 3, false, "zsh 3"],
    [undefined, 2, false, "PowerShell 2"],
    ["bash", 2, true, "PowerShell 2"],
  ])("shell %j, number %d, Windows %j: %j", async (shell, number, windows, label) => {
    const { terminalLabel } = await import("./sessionActions");
    expect(terminalLabel(shell, number, windows)).toBe(label);
  });
});
