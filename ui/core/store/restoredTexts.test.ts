// Under data protection every record the store keeps for the views holds the
// names again: the model's words arrive protected wherever they travel, in
// tool parameters, staged previews, questions and task descriptions.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { StoreApi } from "zustand/vanilla";
import type { TaskEvent } from "../api";
import type { AppStore } from "./contract";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());

const NAMES: Record<string, string> = { "<NOME_1>": "Maria Souza", "<CPF_1>": "529.982.247-25" };
const restoredBy = (text: string) => text.replace(/<[A-Z_]+_\d+>/g, (key) => NAMES[key] ?? key);
const restorations = () => h.worker.requests.filter((r) => r.path === "/protecao/restaurar");

function protectedFolder() {
  h.api.setChannelMode(true, "C:/w");
  h.worker.on("POST /protecao/restaurar", (r) => ({
    json: { texto: restoredBy(JSON.parse(r.body).texto) },
  }));
}

const completion = {
  type: "tool_call",
  tool_name: "task_complete",
  status: "done",
  params: {
    summary: "Cadastro lido: <NOME_1>, <CPF_1>.",
    criticidade: "media",
    criticidade_motivo: "dados de <NOME_1>",
  },
};

const stagedList = [
  {
    id: "p1",
    task_id: "t1",
    type: "plan",
    tool_name: "propose_plan",
    status: "pending",
    detail: { plan_text: "1. Ler a ficha de <NOME_1>" },
  },
  {
    id: "w1",
    task_id: "t1",
    type: "action",
    tool_name: "file_write",
    status: "pending",
    before: "",
    after: "Paciente <NOME_1>",
    detail: { params: { path: "resumo.txt", content: "Paciente <NOME_1>, CPF <CPF_1>" } },
  },
  {
    id: "q1",
    task_id: "t1",
    type: "question",
    tool_name: "ask_user",
    status: "pending",
    detail: { params: { question: "Confirma <NOME_1>?", options: ["Sim, <NOME_1>", "Não"] } },
  },
];

type Case = {
  name: string;
  route: string;
  answer: unknown;
  run: (store: StoreApi<AppStore>) => Promise<unknown>;
  expected: unknown;
};

const cases: Case[] = [
  {
    name: "the summary and risk reason of a fetched chat",
    route: "GET /api/tasks/t1/chat",
    answer: [{ id: "a", role: "agent", created_at: "x", parts: [completion] }],
    run: async (store) => {
      await store.getState().fetchChatTurns("t1");
      return (store.getState().chatTurns.t1[0].parts[0] as typeof completion).params;
    },
    expected: {
      summary: "Cadastro lido: Maria Souza, 529.982.247-25.",
      criticidade: "media",
      criticidade_motivo: "dados de Maria Souza",
    },
  },
  {
    name: "plans, previews and the question of the staged list",
    route: "GET /api/staged",
    answer: stagedList,
    run: async (store) => {
      store.setState({ activeTaskId: "t1" });
      await store.getState().refreshStaged();
      const [plan, write] = store.getState().staged;
      return [plan.detail, write.after, write.detail, store.getState().pendingQuestion];
    },
    expected: [
      { plan_text: "1. Ler a ficha de Maria Souza" },
      "Paciente Maria Souza",
      { params: { path: "resumo.txt", content: "Paciente Maria Souza, CPF 529.982.247-25" } },
      {
        change_id: "q1",
        question: "Confirma Maria Souza?",
        options: ["Sim, Maria Souza", "Não"],
        allow_free_text: true,
        pasta_pedida: null,
      },
    ],
  },
  {
    name: "the task list's description and risk reason",
    route: "GET /api/tasks",
    answer: [
      {
        id: "t1",
        status: "done",
        description: "confira o documento do cliente, cpf <CPF_1>",
        criticidade_motivo: "ficha de <NOME_1>",
        created_at: "",
        updated_at: "",
      },
    ],
    run: async (store) => {
      await store.getState().refreshTasks();
      const [task] = store.getState().tasks;
      return [task.description, task.criticidade_motivo];
    },
    expected: ["confira o documento do cliente, cpf 529.982.247-25", "ficha de Maria Souza"],
  },
  {
    name: "the recent-tasks rows",
    route: "GET /api/tasks/resumo-recentes",
    answer: [{ id: "t1", descricao: "ficha de <NOME_1>", tipo: "tarefa", status: "done" }],
    run: async (store) => (await store.getState().loadRecentTasks(5)).map((r) => r.descricao),
    expected: ["ficha de Maria Souza"],
  },
  {
    name: "the history search's groups",
    route: "GET /api/tasks/buscar",
    answer: [
      {
        raiz: { task_id: "t1", description: "ficha de <NOME_1>", status: "done" },
        filhas: [{ task_id: "t2", description: "cpf <CPF_1>", status: "done" }],
      },
    ],
    run: async (store) =>
      (await store.getState().searchTasks("ficha")).flatMap((g) => [
        g.raiz.description,
        ...g.filhas.map((f) => f.description),
      ]),
    expected: ["ficha de Maria Souza", "cpf 529.982.247-25"],
  },
];

describe("records restored from the service", () => {
  it.each(cases)("$name", async ({ route, answer, run, expected }) => {
    protectedFolder();
    h.cloud.on(route, { json: answer });
    const store = h.newStore();
    expect(await run(store)).toEqual(expected);
  });

  it.each(cases)("outside channel mode $name stay as they came", async ({ route, answer, run }) => {
    h.worker.on("POST /protecao/restaurar", { json: { texto: "nunca" } });
    h.cloud.on(route, { json: answer });
    const store = h.newStore();
    const shown = JSON.stringify(await run(store));
    expect(shown).not.toContain("Maria");
    expect(restorations()).toEqual([]);
  });

  it("a poll bringing the same records asks the worker nothing and re-renders nothing", async () => {
    protectedFolder();
    h.cloud.on("GET /api/staged", { json: stagedList });
    const store = h.newStore();
    await store.getState().refreshStaged();
    const asked = restorations().length;
    // each distinct text once
    expect(asked).toBe(5);
    const notified = vi.fn();
    store.subscribe(notified);
    await store.getState().refreshStaged();
    expect(restorations()).toHaveLength(asked);
    expect(notified).not.toHaveBeenCalled();
  });

  it("a restoration that failed is asked again on the next poll", async () => {
    h.api.setChannelMode(true, "C:/w");
    let up = false;
    h.worker.on("POST /protecao/restaurar", (r) =>
      up
        ? { json: { texto: restoredBy(JSON.parse(r.body).texto) } }
        : { status: 503, statusText: "x", json: { detail: "fora" } },
    );
    h.cloud.on("GET /api/tasks", {
      json: [{ id: "t1", status: "done", description: "ficha de <NOME_1>" }],
    });
    const store = h.newStore();
    await store.getState().refreshTasks();
    expect(store.getState().tasks[0].description).toBe("ficha de <NOME_1>");
    up = true;
    await store.getState().refreshTasks();
    expect(store.getState().tasks[0].description).toBe("ficha de Maria Souza");
  });
});

describe("a question from the live stream", () => {
  const ask: TaskEvent = {
    tool_name: "ask_user",
    status: "awaiting_confirmation",
    detail: { change_id: "q7", question: "Ligo para <NOME_1>?", options: ["Sim, <NOME_1>"] },
  };

  it("shows at once and then with the names", async () => {
    protectedFolder();
    h.cloud.on("GET /api/tasks", { json: [] });
    h.cloud.on("GET /api/credits", { json: { saldo: 1 } });
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    h.streams[0].emit(ask);
    expect(store.getState().pendingQuestion?.question).toBe("Ligo para <NOME_1>?");
    await vi.waitFor(() =>
      expect(store.getState().pendingQuestion).toMatchObject({
        change_id: "q7",
        question: "Ligo para Maria Souza?",
        options: ["Sim, Maria Souza"],
      }),
    );
  });

  it("that the run went past before the worker answered does not come back", async () => {
    h.api.setChannelMode(true, "C:/w");
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    h.worker.on("POST /protecao/restaurar", async (r) => {
      await gate;
      return { json: { texto: restoredBy(JSON.parse(r.body).texto) } };
    });
    h.cloud.on("GET /api/tasks", { json: [] });
    h.cloud.on("GET /api/credits", { json: { saldo: 1 } });
    const store = h.newStore();
    store.setState({ activeTaskId: "t1" });
    store.getState().openEvents("t1");
    h.streams[0].emit(ask);
    h.streams[0].emit({ tool_name: "file_read", status: "running" });
    expect(store.getState().pendingQuestion).toBeNull();
    release();
    await vi.waitFor(() => expect(restorations()).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(store.getState().pendingQuestion).toBeNull();
  });
});
