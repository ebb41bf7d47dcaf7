// What the store does with the events of a task's live stream.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task, TaskEvent } from "../api";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());

const task = (id: string, status: string): Task =>
  ({ id, status, description: "", created_at: "", updated_at: "" }) as Task;
const count = (path: string) => h.cloud.requests.filter((r) => r.path === path).length;

function background() {
  h.cloud.on("GET /api/tasks", { json: [] });
  h.cloud.on("GET /api/credits", { json: { saldo: 5 } });
  h.cloud.on("GET /api/staged", { json: [] });
}

describe("opening a stream", () => {
  it.each([
    { status: "done", kept: false },
    { status: "running", kept: true },
    { status: "unknown-status", kept: false },
    { status: null, kept: false },
  ])("a task with status $status keeps its old events: $kept", ({ status, kept }) => {
    const store = h.newStore();
    const old: TaskEvent = { tool_name: "x", status: "ok" };
    store.setState({ tasks: status ? [task("t1", status)] : [], events: { t1: [old] } });
    store.getState().openEvents("t1");
    expect(store.getState().events.t1).toEqual(kept ? [old] : []);
  });

  it("keeps one stream per task and closing does not count as an end", () => {
    const store = h.newStore();
    store.getState().openEvents("t1");
    store.getState().openEvents("t1");
    expect(h.streams.map((s) => s.closed)).toEqual([true, false]);
    store.getState().closeEvents("t1");
    expect(h.streams[1].closed).toBe(true);
    expect(h.marks).toEqual([]);
  });
});

describe("reopening the stream of a running task", () => {
  it("adds the replayed events it already holds only once", () => {
    background();
    const store = h.newStore();
    const held: TaskEvent[] = [
      { id: "1", tool_name: "file_read", status: "done" },
      { id: "2", tool_name: "file_read", status: "running" },
    ];
    store.setState({ tasks: [task("t1", "running")], events: { t1: held } });
    store.getState().openEvents("t1");
    const stream = h.streams[0];
    for (const e of [...held, { id: "3", tool_name: "file_write", status: "running" }]) {
      stream.emit({ ...e });
    }
    // no id to compare: kept as it comes
    stream.emit({ tool_name: "__stream__", status: "running" });
    expect(store.getState().events.t1.map((e) => e.id)).toEqual(["1", "2", "3", undefined]);
  });
});

describe("a replayed question", () => {
  const asked: TaskEvent = {
    tool_name: "ask_user",
    status: "awaiting_confirmation",
    detail: { change_id: "q1", question: "Qual ano?", options: ["2025"] },
  };
  it.each([
    { later: [], pending: true },
    { later: [{ tool_name: "", status: "awaiting_confirmation" }], pending: true },
    { later: [{ tool_name: "", status: "paused" }], pending: true },
    { later: [{ tool_name: "file_read", status: "running" }], pending: false },
    { later: [{ tool_name: "", status: "cancelled" }], pending: false },
    { later: [{ tool_name: "", status: "done" }], pending: false },
  ])("followed by $later stays pending: $pending", ({ later, pending }) => {
    background();
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    for (const e of [asked, ...later]) h.streams[0].emit({ ...e });
    expect(store.getState().pendingQuestion !== null).toBe(pending);
  });
});

describe("moving between conversations", () => {
  it("resuming another task leaves the previous stream open; a new conversation closes the active one", async () => {
    background();
    h.cloud.on("GET /api/tasks/t2", { json: task("t2", "done") });
    h.cloud.on("GET /api/tasks/t2/chat", { json: [] });
    const store = h.newStore();
    store.setState({ activeTaskId: "t1", aviso: "a", error: "e" });
    store.getState().openEvents("t1");
    store.getState().resumeSession("t2");
    expect(h.streams.map((s) => [s.taskId, s.closed])).toEqual([
      ["t1", false],
      ["t2", false],
    ]);
    expect(store.getState().activeTaskId).toBe("t2");
    await vi.waitFor(() => expect(store.getState().chatTurns.t2).toEqual([]));
    store.getState().startNewConversation();
    expect(h.streams.map((s) => s.closed)).toEqual([false, true]);
    expect(store.getState()).toMatchObject({
      activeTaskId: null,
      preview: null,
      error: null,
      aviso: null,
      pendingQuestion: null,
    });
  });
});

describe("events of tasks not shown", () => {
  const first: TaskEvent = { id: "1", tool_name: "file_read", status: "done" };
  const second: TaskEvent = { id: "2", tool_name: "file_write", status: "done" };

  it.each([
    { case: "a finished task whose stream ended", status: "done", ended: true, kept: false },
    { case: "a running task still streaming", status: "running", ended: false, kept: true },
  ])("opening another task after $case keeps its events and chat: $kept", async (c) => {
    background();
    for (const id of ["t1", "t2"]) {
      h.cloud.on(`GET /api/tasks/${id}`, { json: task(id, c.status) });
      h.cloud.on(`GET /api/tasks/${id}/chat`, { json: [] });
    }
    const store = h.newStore();
    store.setState({ tasks: [task("t1", c.status), task("t2", "done")] });
    store.getState().resumeSession("t1");
    for (const e of [first, second]) h.streams[0].emit({ ...e });
    if (c.ended) h.streams[0].end();
    await vi.waitFor(() => expect(store.getState().chatTurns.t1).toEqual([]));

    store.getState().resumeSession("t2");
    h.streams[1].end(); // t2 is finished: its stream ends after the replay
    await vi.waitFor(() => expect(store.getState().chatTurns.t2).toEqual([]));
    expect(store.getState().events.t1?.length).toBe(c.kept ? 2 : undefined);
    expect("t1" in store.getState().chatTurns).toBe(c.kept);

    // opened again, the task shows its events as the service replays them
    store.getState().resumeSession("t1");
    const replay = h.streams[h.streams.length - 1];
    expect(replay.taskId).toBe("t1");
    for (const e of [first, second]) replay.emit({ ...e });
    expect(store.getState().events.t1?.map((e) => e.id)).toEqual(["1", "2"]);
    expect("t2" in store.getState().events).toBe(false);
  });

  it("a new conversation and the end of a task's stream once another is shown drop its events", () => {
    background();
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    h.streams[0].emit({ ...first });
    store.getState().startNewConversation();
    expect(store.getState().events).toEqual({});

    store.setState({ activeTaskId: "t2" });
    store.getState().openEvents("t3");
    store.getState().openEvents("t2");
    h.streams[1].emit({ ...first });
    h.streams[2].emit({ ...second });
    h.streams[1].end();
    expect(Object.keys(store.getState().events)).toEqual(["t2"]);
  });
});

describe("events", () => {
  it("restores streamed text in place, by identity, once the worker answers", async () => {
    h.api.setChannelMode(true, "C:/w");
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    h.worker.on("POST /protecao/restaurar", async () => {
      await gate;
      return { json: { texto: "olá Maria" } };
    });
    const store = h.newStore();
    store.setState({ tasks: [task("t1", "running")] });
    store.getState().openEvents("t1");
    const [stream] = h.streams;
    const first: TaskEvent = {
      tool_name: "__stream__",
      status: "running",
      detail: { text: "olá <PESSOA_1>", turn: 2 },
    };
    const plain: TaskEvent = {
      tool_name: "__stream__",
      status: "running",
      detail: { text: "sem nomes" },
    };
    stream.emit(first);
    stream.emit(plain);
    // an event arriving earlier in the list moves the streamed one; identity still finds it
    store.setState({
      events: { t1: [{ tool_name: "read_file", status: "ok" }, ...store.getState().events.t1] },
    });
    release();
    await vi.waitFor(() => expect(store.getState().events.t1[1].detail?.text).toBe("olá Maria"));
    expect(store.getState().events.t1.map((e) => e.detail?.text)).toEqual([
      undefined,
      "olá Maria",
      "sem nomes",
    ]);
    expect(store.getState().events.t1[1].detail?.turn).toBe(2);
    expect(h.worker.requests).toHaveLength(1);
  });

  it("a restoration that completes after the event was removed changes nothing", async () => {
    h.api.setChannelMode(true, "C:/w");
    h.worker.on("POST /protecao/restaurar", { json: { texto: "restaurado" } });
    const store = h.newStore();
    store.getState().openEvents("t1");
    h.streams[0].emit({
      tool_name: "__stream__",
      status: "running",
      detail: { text: "<PESSOA_1>" },
    });
    store.setState({ events: { t1: [] } });
    await vi.waitFor(() => expect(h.worker.requests).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(store.getState().events.t1).toEqual([]);
  });

  it("an ask_user awaiting confirmation sets the active task's question at once", async () => {
    background();
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    store.getState().openEvents("t2");
    const ask = (path: string | undefined, tool = "request_scope_expansion"): TaskEvent => ({
      tool_name: tool,
      status: "awaiting_confirmation",
      detail: {
        change_id: "q7",
        question: "Posso?",
        options: ["Sim, autorizar", 3],
        allow_free_text: false,
        path,
      },
    });
    h.streams[1].emit(ask("D:/outra"));
    expect(store.getState().pendingQuestion).toBeNull();
    h.streams[0].emit(ask("D:/mais"));
    expect(store.getState().pendingQuestion).toEqual({
      change_id: "q7",
      question: "Posso?",
      options: ["Sim, autorizar", "3"],
      allow_free_text: false,
      pasta_pedida: "D:/mais",
    });
    h.streams[0].emit(ask("D:/ignorada", "ask_user"));
    expect(store.getState().pendingQuestion?.pasta_pedida).toBeNull();
    await vi.waitFor(() => expect(count("/api/credits")).toBe(3));
    expect(count("/api/staged")).toBe(0);
    h.streams[0].emit({ tool_name: "write_file", status: "awaiting_confirmation" });
    await vi.waitFor(() => expect(count("/api/staged")).toBe(1));
  });

  it("sets the protection notice of a run", () => {
    const store = h.newStore();
    store.getState().openEvents("t1");
    h.streams[0].emit({
      tool_name: "__protecao_aviso__",
      status: "ok",
      detail: { chaves_sem_valor: [] },
    });
    expect(store.getState().aviso).toBeNull();
    h.streams[0].emit({
      tool_name: "__protecao_aviso__",
      status: "ok",
      detail: { chaves_sem_valor: ["<A_1>"] },
    });
    expect(store.getState().aviso).toBe(
      "Algo não foi restaurado (<A_1>): o modelo alterou uma chave e o texto ficou como veio.",
    );
  });

  it("a final done event and the end of the stream record the marks, refresh and reload the chat", async () => {
    background();
    h.cloud.on("GET /api/tasks/t1/chat", {
      json: [{ id: "a", role: "agent", created_at: "", parts: [{ type: "text", text: "pronto" }] }],
    });
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    const [stream] = h.streams;
    stream.emit({ tool_name: "", status: "running" });
    await vi.waitFor(() => expect(count("/api/tasks")).toBe(1));
    expect(count("/api/credits")).toBe(0);
    stream.emit({ status: "done" });
    stream.end();
    expect(h.marks).toEqual([
      { name: "taskFinished", info: { taskId: "t1", status: "done" } },
      { name: "sseClosed", info: { taskId: "t1" } },
    ]);
    await vi.waitFor(() => expect(store.getState().chatTurns.t1?.[0].parts[0].text).toBe("pronto"));
    await vi.waitFor(() =>
      expect([count("/api/tasks"), count("/api/credits"), count("/api/staged")]).toEqual([2, 1, 1]),
    );
    // the ended stream is gone from the registry: resolving a change reopens it
    store.getState().closeEvents("t1");
    expect(stream.closed).toBe(true);
  });
});

describe("procedure capture at the end of the stream", () => {
  const headings = "# Entradas\n## Fase A\n## Fase B\n";
  it.each([
    {
      name: "a summary of 1199 characters with five headings",
      text: "# a\n# b\n# c\n# d\n# e\n".padEnd(1199, "x"),
      opened: false,
    },
    {
      name: "a script of 1200 characters with three headings",
      text: headings.padEnd(1200, "x"),
      opened: true,
    },
  ])("$name", async ({ text, opened }) => {
    background();
    h.cloud.on("GET /api/tasks/t1/chat", {
      json: [
        { id: "a", role: "agent", created_at: "", parts: [{ type: "text", text }] },
        { id: "u", role: "user", created_at: "", parts: [{ type: "text", text: "obrigado" }] },
      ],
    });
    const store = h.newStore();
    store.setState({ procedureCaptureFor: "t1" });
    store.getState().openEvents("t1");
    h.streams[0].emit({ status: "done" });
    h.streams[0].end();
    await vi.waitFor(() => expect(store.getState().procedureCaptureFor).toBeNull());
    const name = opened ? "procedureCaptureOpened" : "procedureCaptureRejected";
    expect(h.marks.at(-1)).toEqual({ name, info: { taskId: "t1", chars: text.length } });
    if (opened) {
      expect(store.getState()).toMatchObject({
        procedureDraft: { name: "", roteiro: text },
        error: null,
      });
    } else {
      expect(store.getState()).toMatchObject({
        procedureDraft: null,
        error:
          "O Zavo respondeu com um resumo, não com o roteiro completo — nada foi salvo. Peça de novo em “Salvar como Procedimento”.",
      });
    }
  });

  it("without an answer the capture stays pending", async () => {
    background();
    h.cloud.on("GET /api/tasks/t1/chat", {
      json: [{ id: "a", role: "agent", created_at: "", parts: [{ type: "text", text: "  " }] }],
    });
    const store = h.newStore();
    store.setState({ procedureCaptureFor: "t1" });
    store.getState().openEvents("t1");
    h.streams[0].end();
    await vi.waitFor(() => expect(store.getState().chatTurns.t1).toBeDefined());
    expect(store.getState().procedureCaptureFor).toBe("t1");
  });
});
