// Task submission, questions, chat turns, scope handling and staged changes,
// against throw-away services on loopback.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatTurn, Scope, StagedChange, TaskEvent } from "../api";
import { advanceUntil } from "../testing/timers";
import { PROCEDURE_CAPTURE_REQUEST } from "./captureRequest";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());
afterEach(() => vi.useRealTimers());

const scope: Scope = {
  root_path: "C:/w",
  allowed_paths: [],
  autonomy_level: "ask_on_irreversible",
};
/** Bodies sent to a path, by any method other than GET (null when there was none). */
const bodies = (path: string) =>
  h.cloud.requests
    .filter((r) => r.path === path && r.method !== "GET")
    .map((r) => (r.body ? JSON.parse(r.body) : null));

function staged(id: string, fields: Partial<StagedChange> = {}): StagedChange {
  return { id, task_id: "t1", type: "edit", tool_name: "write_file", status: "pending", ...fields };
}

describe("sendMessage", () => {
  it("refuses a blank text silently and a missing work folder loudly", async () => {
    const store = h.newStore();
    await store.getState().sendMessage("   ");
    expect(store.getState().error).toBeNull();
    const text =
      "Nenhuma pasta de trabalho selecionada — escolha uma pelo Explorador antes de mandar uma tarefa.";
    await expect(store.getState().sendMessage("faça")).rejects.toThrow(text);
    expect(store.getState().error).toBe(text);
    expect(h.cloud.requests).toEqual([]);
  });

  it("creates a task, follows it, and continues it without the reasoning override", async () => {
    h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    store.setState({ scope, reasoningChoice: true, error: "velho" });
    await store.getState().sendMessage("primeira", "code", "p1");
    expect(store.getState()).toMatchObject({ activeTaskId: "t1", busy: false, error: null });
    expect(h.streams.map((s) => s.taskId)).toEqual(["t1"]);
    await store.getState().sendMessage("segunda");
    expect(bodies("/api/tasks")).toEqual([
      {
        description: "primeira",
        module_id: "code",
        continue_task_id: null,
        procedure_id: "p1",
        reasoning_override: true,
      },
      {
        description: "segunda",
        module_id: null,
        continue_task_id: "t1",
        procedure_id: null,
        reasoning_override: null,
      },
    ]);
    expect(h.streams.map((s) => [s.taskId, s.closed])).toEqual([
      ["t1", true],
      ["t1", false],
    ]);
  });

  it("shows and rethrows a creation failure, and is no longer busy", async () => {
    h.cloud.on("POST /api/tasks", {
      status: 402,
      statusText: "x",
      json: { detail: "Sem créditos" },
    });
    const store = h.newStore();
    store.setState({ scope });
    const seenBusy: boolean[] = [];
    store.subscribe((s) => seenBusy.push(s.busy));
    await expect(store.getState().sendMessage("x")).rejects.toThrow("Sem créditos");
    expect(store.getState()).toMatchObject({
      busy: false,
      error: "Sem créditos",
      activeTaskId: null,
    });
    expect(seenBusy).toContain(true);
  });

  it("a failing protection sends nothing and leaves error and busy as they were", async () => {
    h.api.setChannelMode(true, "C:/w");
    h.worker.on("POST /protecao/proteger", { status: 500, text: "x", statusText: "Err" });
    const store = h.newStore();
    store.setState({ scope, error: "antes" });
    await expect(store.getState().sendMessage("x")).rejects.toThrow(
      "Proteção de dados: 500 Err. Nada foi enviado.",
    );
    expect(store.getState()).toMatchObject({ error: "antes", busy: false });
    expect(h.cloud.requests).toEqual([]);
  });

  it("holds the text for review at the strict level and sends what the user decides", async () => {
    h.api.setChannelMode(true, "C:/w");
    h.worker.on("POST /protecao/proteger", { json: { texto: "laudo de <PESSOA_1>" } });
    h.worker.on("GET /protecao/estado", {
      json: { chave_ativa: true, nivel: "rigoroso", niveis: [] },
    });
    h.cloud.on("POST /api/tasks", { json: { task_id: "t9" } });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    store.setState({ scope });
    const sending = store.getState().sendMessage("laudo de Maria");
    await vi.waitFor(() => expect(store.getState().revisaoProtecao).not.toBeNull());
    expect(store.getState().revisaoProtecao).toEqual({
      folder: "C:/w",
      original: "laudo de Maria",
      protectedText: "laudo de <PESSOA_1>",
    });
    store.getState().decideProtectionReview("laudo de <PESSOA_1> revisado");
    await sending;
    expect(store.getState().revisaoProtecao).toBeNull();
    expect(bodies("/api/tasks")[0].description).toBe("laudo de <PESSOA_1> revisado");

    const cancelled = store.getState().sendMessage("laudo de Maria");
    await vi.waitFor(() => expect(store.getState().revisaoProtecao).not.toBeNull());
    store.getState().decideProtectionReview(null);
    await expect(cancelled).rejects.toThrow("Envio cancelado na revisão da proteção de dados.");
    expect(bodies("/api/tasks")).toHaveLength(1);
  });

  it("captures a procedure by continuing the active task, and gives up when the send fails", async () => {
    h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    store.setState({ scope, activeTaskId: "t1", procedureDraft: { name: "x", roteiro: "y" } });
    await store.getState().requestProcedureCapture();
    expect(store.getState()).toMatchObject({ procedureCaptureFor: "t1", procedureDraft: null });
    expect(bodies("/api/tasks")[0]).toMatchObject({
      description: PROCEDURE_CAPTURE_REQUEST,
      continue_task_id: "t1",
    });
    h.cloud.on("POST /api/tasks", { status: 500, text: "x" });
    await store.getState().requestProcedureCapture();
    expect(store.getState().procedureCaptureFor).toBeNull();
  });
});

describe("questions", () => {
  it("fills the pending question only from the active task, and only when none is set", async () => {
    const question = (
      id: string,
      task_id: string,
      params: Record<string, unknown>,
      tool = "ask_user",
    ) => staged(id, { task_id, type: "question", tool_name: tool, detail: { params } });
    h.cloud.on("GET /api/staged", {
      json: [
        question("q0", "outra", { question: "de outra?" }),
        question(
          "q1",
          "t1",
          { pasta_pedida: "D:/x", options: "nope", allow_free_text: 0 },
          "request_scope_expansion",
        ),
        question("q2", "t1", { question: "segunda" }),
      ],
    });
    const store = h.newStore();
    await store.getState().refreshStaged();
    expect(store.getState().pendingQuestion).toBeNull();
    store.setState({ activeTaskId: "t1" });
    await store.getState().refreshStaged();
    expect(store.getState().pendingQuestion).toEqual({
      change_id: "q1",
      question: "",
      options: [],
      allow_free_text: true,
      pasta_pedida: "D:/x",
    });
    store.setState({
      pendingQuestion: { ...store.getState().pendingQuestion!, change_id: "manual" },
    });
    await store.getState().refreshStaged();
    expect(store.getState().pendingQuestion?.change_id).toBe("manual");
    expect(h.marks).toEqual([
      {
        name: "stagedPendingChanged",
        info: { pendingNow: 3, tools: ["ask_user", "request_scope_expansion", "ask_user"] },
      },
    ]);
  });

  it("authorises the asked folder before answering 'Sim, autorizar' in channel mode", async () => {
    h.api.setChannelMode(true, "C:/w");
    h.worker.on("POST /canal/pastas", { json: {} });
    h.worker.on("POST /protecao/proteger", { status: 404, statusText: "NF", text: "" });
    h.cloud.on("POST /api/questions/q1/answer", () => {
      expect(h.worker.requests.map((r) => r.path)).toContain("/canal/pastas");
      return { json: {} };
    });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    const pending = {
      change_id: "q1",
      question: "?",
      options: [],
      allow_free_text: true,
      pasta_pedida: "D:/x",
    };
    store.setState({ pendingQuestion: pending });
    await store.getState().answerQuestion("Sim, autorizar");
    expect(JSON.parse(h.worker.requests[0].body)).toEqual({ pastas: ["C:/w", "D:/x"] });
    expect(bodies("/api/questions/q1/answer")).toEqual([{ choice: "Sim, autorizar" }]);
    expect(store.getState().pendingQuestion).toBeNull();

    h.cloud.on("POST /api/questions/q1/answer", {
      status: 409,
      statusText: "x",
      json: { detail: "já respondida" },
    });
    store.setState({ pendingQuestion: { ...pending, pasta_pedida: null } });
    await store.getState().answerQuestion("Não");
    expect(store.getState()).toMatchObject({
      error: "já respondida",
      pendingQuestion: { change_id: "q1" },
    });
  });
});

describe("chat turns", () => {
  const turns: ChatTurn[] = [
    {
      id: "u1",
      role: "user",
      created_at: "2026-01-01T10:00:00Z",
      parts: [{ type: "text", text: "a" }],
    },
    {
      id: "a1",
      role: "agent",
      created_at: "2026-01-01T10:01:00Z",
      parts: [{ type: "text", text: "b" }],
    },
    {
      id: "u2",
      role: "user",
      created_at: "2026-01-01T10:05:00Z",
      parts: [{ type: "text", text: "c" }],
    },
  ];
  const event = (timestamp: string): TaskEvent => ({
    tool_name: "read_file",
    status: "ok",
    timestamp,
  });
  const events = [
    event("2026-01-01T10:00:30Z"),
    event("2026-01-01T10:01:00Z"),
    event("2026-01-01T10:04:59Z"),
    event("2026-01-01T10:05:00Z"),
    event("quando?"),
    event("2026-01-01T11:00:00Z"),
  ];

  it.each([
    { turn: "a1", left: ["u1", "u2"], kept: [0, 3, 4, 5] },
    { turn: "u2", left: ["u1", "a1"], kept: [0, 1, 2, 4] },
    { turn: "nao-existe", left: ["u1", "a1", "u2"], kept: [0, 1, 2, 3, 4, 5] },
  ])("deleting $turn removes the events of its time span", async ({ turn, left, kept }) => {
    h.cloud.on(`DELETE /api/tasks/t1/chat/${turn}`, { json: {} });
    const store = h.newStore();
    store.setState({ activeTaskId: "t1", chatTurns: { t1: turns }, events: { t1: events } });
    await store.getState().deleteChatTurn(turn);
    expect(store.getState().chatTurns.t1.map((t) => t.id)).toEqual(left);
    expect(store.getState().events.t1).toEqual(kept.map((i) => events[i]));
  });

  it("restores every text part of a fetched chat through the worker", async () => {
    h.api.setChannelMode(true, "C:/w");
    h.worker.on("POST /protecao/restaurar", (r) => ({
      json: { texto: JSON.parse(r.body).texto.replace("<PESSOA_1>", "Maria") },
    }));
    h.cloud.on("GET /api/tasks/t1/chat", {
      json: [
        {
          id: "a",
          role: "agent",
          created_at: "x",
          parts: [{ type: "text", text: "oi <PESSOA_1>" }, { type: "image" }],
        },
      ],
    });
    const store = h.newStore();
    await store.getState().fetchChatTurns("t1");
    expect(store.getState().chatTurns.t1[0].parts).toEqual([
      { type: "text", text: "oi Maria" },
      { type: "image" },
    ]);
  });

  it("waits for the independent audit every 5 s and stores it when it arrives", async () => {
    const audit = {
      id: "z",
      role: "agent",
      created_at: "y",
      parts: [{ type: "text", text: "**Auditoria independente** ok" }],
    };
    const fetchTimes: number[] = [];
    h.cloud.on("GET /api/tasks/t1/chat", () => {
      fetchTimes.push(Date.now());
      return { json: fetchTimes.length < 4 ? [turns[0]] : [turns[0], audit] };
    });
    h.cloud.on("POST /api/tasks/t1/audit", { json: {} });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const done = store.getState().auditTask("t1");
    await advanceUntil(() => fetchTimes.length === 3, 250);
    expect(store.getState().chatTurns.t1).toBeUndefined();
    await advanceUntil(() => fetchTimes.length === 4, 250);
    await done;
    expect(store.getState().chatTurns.t1).toEqual([turns[0], audit]);
    const gaps = fetchTimes.slice(1).map((t, i) => t - fetchTimes[i]);
    gaps.forEach((gap) => expect(gap).toBeGreaterThanOrEqual(5_000));
    gaps.forEach((gap) => expect(gap).toBeLessThan(5_500));
  });

  it("gives up on the audit silently after 30 minutes", async () => {
    h.cloud.on("GET /api/tasks/t1/chat", { json: [] });
    h.cloud.on("POST /api/tasks/t1/audit", { json: {} });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let finished = false;
    void store
      .getState()
      .auditTask("t1")
      .then(() => (finished = true));
    await advanceUntil(() => finished, 5_000);
    // the first fetch counts audits already present; then one fetch every 5 s for 30 minutes
    expect(h.cloud.requests.filter((r) => r.path === "/api/tasks/t1/chat")).toHaveLength(361);
    expect(store.getState().error).toBeNull();
  }, 30_000);
});

describe("work folder", () => {
  it.each([
    { failures: 2, error: null },
    { failures: 3, error: "Zavo local não está conectado (3)" },
  ])(
    "retries 'não está conectado' 800 ms apart: $failures failures",
    async ({ failures, error }) => {
      const times: number[] = [];
      h.cloud.on("POST /api/scope", () => {
        times.push(Date.now());
        return times.length <= failures
          ? {
              status: 409,
              statusText: "x",
              json: { detail: `Zavo local não está conectado (${times.length})` },
            }
          : { json: scope };
      });
      const store = h.newStore();
      store.setState({ aviso: "velho" });
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
      let finished = false;
      void store
        .getState()
        .updateScope(scope)
        .then(() => (finished = true));
      await advanceUntil(() => finished, 20);
      expect(times).toHaveLength(3);
      const gaps = times.slice(1).map((t, i) => t - times[i]);
      gaps.forEach((gap) => expect(gap).toBeGreaterThanOrEqual(800));
      gaps.forEach((gap) => expect(gap).toBeLessThan(900));
      expect(store.getState().error).toBe(error);
      expect(store.getState().scope).toEqual(error ? null : scope);
      expect(store.getState().aviso).toBe(error ? "velho" : null);
    },
  );

  it("does not retry any other failure", async () => {
    h.cloud.on("POST /api/scope", {
      status: 400,
      statusText: "x",
      json: { detail: "Pasta inválida" },
    });
    const store = h.newStore();
    await store.getState().updateScope(scope);
    expect([h.cloud.requests.length, store.getState().error]).toEqual([1, "Pasta inválida"]);
  });

  it("resuming a task whose folder is gone clears the scope and explains", async () => {
    h.cloud.on("GET /api/tasks/t1", {
      json: { id: "t1", status: "done", scope_root_path: "D:/sumiu" },
    });
    h.cloud.on("POST /api/scope", { status: 404, statusText: "x", json: { detail: "não existe" } });
    h.cloud.on("DELETE /api/scope", { status: 500, text: "x" });
    const store = h.newStore();
    store.setState({ scope });
    await store.getState().loadTaskFolder("t1");
    expect(store.getState()).toMatchObject({
      scope: null,
      aviso:
        "A pasta desta conversa não existe mais (D:/sumiu). O histórico continua disponível; para continuar trabalhando, escolha uma pasta de trabalho no Explorador.",
    });
    expect(bodies("/api/scope")).toEqual([
      { root_path: "D:/sumiu", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      null,
    ]);
  });

  it("resuming a task of the same folder only reveals it", async () => {
    const store = h.newStore();
    store.setState({
      scope: { ...scope, root_path: "c:\\W\\" },
      tasks: [
        {
          id: "t1",
          status: "done",
          description: "",
          created_at: "",
          updated_at: "",
          scope_root_path: "C:\\w",
        },
      ],
      aviso: "x",
    });
    await store.getState().loadTaskFolder("t1");
    expect(store.getState()).toMatchObject({ aviso: null, focusPath: "C:\\w" });
    expect(h.cloud.requests).toEqual([]);
  });

  it("setAutonomy stores the level and re-sends the scope with it", async () => {
    h.cloud.on("POST /api/scope", (r) => ({ json: JSON.parse(r.body) }));
    const store = h.newStore();
    store.setState({ scope });
    await store.getState().setAutonomy("autonomous_log");
    expect(localStorage.getItem("zavo:autonomy")).toBe("autonomous_log");
    expect(store.getState().scope?.autonomy_level).toBe("autonomous_log");
  });
});

describe("resolveChange", () => {
  const cases = [
    {
      name: "approve, already applied elsewhere",
      action: "approve",
      detail: "não 'pending'",
      now: "applied",
      error: null,
    },
    {
      name: "reject, already applied elsewhere",
      action: "reject",
      detail: "não 'pending'",
      now: "applied",
      error:
        "Esta alteração já tinha sido aplicada por outra aprovação — use Desfazer se quiser revertê-la.",
    },
    {
      name: "revert, rejected elsewhere",
      action: "revert",
      detail: "não 'pending'",
      now: "rejected",
      error: "Esta alteração já tinha sido resolvida por outro caminho (situação: rejected).",
    },
    {
      name: "reject, gone",
      action: "reject",
      detail: "não 'pending'",
      now: null,
      error: "Esta alteração já tinha sido resolvida por outro caminho (situação: desconhecida).",
    },
    {
      name: "approve, apply failed but settled",
      action: "approve",
      detail: "falha ao aplicar",
      now: "error",
      error: null,
    },
    {
      name: "approve, apply failed still pending",
      action: "approve",
      detail: "falha ao aplicar",
      now: "pending",
      error: "falha ao aplicar",
    },
    {
      name: "other failure",
      action: "reject",
      detail: "servidor caiu",
      now: "rejected",
      error: "servidor caiu",
    },
  ] as const;

  it.each(cases)("$name", async ({ action, detail, now, error }) => {
    const path = { approve: "approve", reject: "reject", revert: "revert" }[action];
    h.cloud.on(`POST /api/staged/c1/${path}`, { status: 409, statusText: "x", json: { detail } });
    h.cloud.on("GET /api/staged", { json: now ? [staged("c1", { status: now })] : [] });
    h.cloud.on("GET /api/tasks", { json: [] });
    h.cloud.on("GET /api/credits", { json: { saldo: 1 } });
    const store = h.newStore();
    store.setState({ staged: [staged("c1")], error: "antes" });
    const result = await store
      .getState()
      .resolveChange("c1", action)
      .then(
        () => null,
        (e: Error) => e.message,
      );
    expect(result).toBe(error);
    expect(store.getState().error).toBe(error);
    expect(store.getState().resolvingChangeId).toBeNull();
  });

  it("follows the active task again after resolving its change when its stream had ended", async () => {
    h.cloud.on("POST /api/staged/c1/approve", { json: {} });
    h.cloud.on("GET /api/staged", { json: [staged("c1", { status: "applied" })] });
    h.cloud.on("GET /api/tasks", { json: [] });
    h.cloud.on("GET /api/credits", { json: { saldo: 1 } });
    const store = h.newStore();
    store.setState({ staged: [staged("c1")], activeTaskId: "t1" });
    const seen: (string | null)[] = [];
    store.subscribe((s) => seen.push(s.resolvingChangeId));
    await store.getState().approveChange("c1", "");
    expect(seen[0]).toBe("c1");
    expect(h.cloud.requests[0].body).toBe("");
    expect(h.streams.map((s) => s.taskId)).toEqual(["t1"]);
    await store.getState().approveChange("c1");
    expect(h.streams).toHaveLength(1);
  });

  // a batch settles like one decision, whatever the service answered
  it.each([
    {
      name: "whose service call went through",
      reply: { json: { failed: [{ error: "arquivo travado" }] } },
      outcome: ["arquivo travado"],
    },
    {
      name: "whose service call failed",
      reply: { status: 500, statusText: "x", json: { detail: "serviço fora do ar" } },
      outcome: "serviço fora do ar",
    },
  ])(
    "a batch of one kind $name refreshes the lists and follows the active task again",
    async ({ reply, outcome }) => {
      h.cloud.on("POST /api/staged/approve-batch", reply);
      h.cloud.on("GET /api/staged", { json: [staged("c1", { status: "applied" })] });
      h.cloud.on("GET /api/tasks", { json: [] });
      h.cloud.on("GET /api/credits", { json: { saldo: 7 } });
      const store = h.newStore();
      store.setState({ staged: [staged("c1"), staged("c2")], activeTaskId: "t1" });
      const result = await store
        .getState()
        .approveSameKind("t1", "write_file")
        .catch((e: Error) => e.message);
      expect(result).toEqual(outcome);
      expect(bodies("/api/staged/approve-batch")).toEqual([
        { task_id: "t1", tool_name: "write_file" },
      ]);
      expect(h.streams.map((s) => s.taskId)).toEqual(["t1"]);
      await vi.waitFor(() => expect(store.getState().saldo).toBe(7));
      expect(store.getState().staged.map((c) => c.status)).toEqual(["applied"]);
    },
  );
});

describe("task controls", () => {
  it("cancelling clears the question and the preview of this task's change", async () => {
    h.cloud.on("POST /api/tasks/t1/cancel", { json: {} });
    h.cloud.on("GET /api/staged", { json: [] });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    const question = {
      change_id: "q",
      question: "",
      options: [],
      allow_free_text: true,
      pasta_pedida: null,
    };
    store.setState({
      activeTaskId: "t1",
      pendingQuestion: question,
      preview: { kind: "staged", change: staged("c1") },
    });
    await store.getState().cancelTask();
    expect(store.getState()).toMatchObject({ pendingQuestion: null, preview: null });
    h.cloud.on("POST /api/tasks/t1/pause", {
      status: 409,
      statusText: "x",
      json: { detail: "já terminou" },
    });
    await expect(store.getState().pauseTask()).rejects.toThrow("já terminou");
    expect(store.getState().error).toBe("já terminou");
  });

  it("deleting a session forgets its stream and events", async () => {
    h.cloud.on("DELETE /api/tasks/t1", { json: {} });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    await store.getState().deleteSession("t1");
    expect(store.getState()).toMatchObject({ activeTaskId: null, events: {} });
    expect(h.streams[0].closed).toBe(true);
  });
});
