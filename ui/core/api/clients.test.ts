// @vitest-environment node
// The clients against real HTTP servers on loopback.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { eventually, startFakeServer, type FakeServer } from "../testing/fakeServer";

type Api = typeof import("./index");

let cloud: FakeServer;
let worker: FakeServer;
let api: Api;

beforeAll(async () => {
  cloud = await startFakeServer();
  worker = await startFakeServer();
  vi.stubEnv("VITE_ZAVO_CLOUD_BASE_URL", cloud.url);
  vi.stubEnv("VITE_ZAVO_WORKER_BASE_URL", worker.url);
  vi.resetModules();
  api = await import("./index");
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await Promise.all([cloud.close(), worker.close()]);
});

beforeEach(() => {
  cloud.requests.length = 0;
  worker.requests.length = 0;
  cloud.routes.clear();
  worker.routes.clear();
  api.setSessionToken(null);
  api.setChannelMode(false, null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("JSON requests", () => {
  it("sends the bearer token only while one is held, and JSON content type always", async () => {
    cloud.on("GET /api/scope", { json: { root_path: "C:/w" } });
    await api.cloudRequest("/api/scope");
    api.setSessionToken("tok 1");
    await expect(api.cloudRequest("/api/scope")).resolves.toEqual({ root_path: "C:/w" });
    expect(cloud.requests.map((r) => r.headers.authorization)).toEqual([undefined, "Bearer tok 1"]);
    expect(cloud.requests[0].headers["content-type"]).toBe("application/json");
  });

  it("never sends the session token to the worker", async () => {
    // Outside the program and without a worker secret: no Authorization at all
    // (workerToken.test.ts covers the worker's own secret).
    api.setSessionToken("secret");
    worker.on("GET /canal/estado", { json: { configurado: false } });
    await api.workerApi.estadoCanal();
    expect(worker.requests[0].headers.authorization).toBeUndefined();
  });

  it.each([
    {
      reply: { status: 409, statusText: "Conflict", json: { detail: "não 'pending'" } },
      text: "não 'pending'",
    },
    {
      reply: { status: 404, statusText: "Not Found", text: "<html>nope</html>" },
      text: "404 Not Found",
    },
    {
      reply: { status: 500, statusText: "Server Error", json: { detail: "" } },
      text: "500 Server Error",
    },
    {
      reply: { status: 502, statusText: "Bad Gateway", json: { other: 1 } },
      text: "502 Bad Gateway",
    },
  ])("turns an error answer into $text", async ({ reply, text }) => {
    cloud.on("GET /api/tasks", reply);
    worker.on("GET /canal/estado", reply);
    const cloudError = await api.cloudRequest("/api/tasks").catch((e: unknown) => e);
    const workerError = await api.workerRequest("/canal/estado").catch((e: unknown) => e);
    expect(cloudError).toMatchObject({ message: text });
    expect((cloudError as { status?: number }).status).toBeUndefined();
    expect(workerError).toMatchObject({ message: text, status: reply.status });
  });

  it("fails with a parse error when a success answer is not JSON", async () => {
    cloud.on("GET /api/status", { text: "ok" });
    await expect(api.cloudRequest("/api/status")).rejects.toThrow(SyntaxError);
  });

  it("passes a transport failure on unchanged", async () => {
    const closed = await startFakeServer();
    await closed.close();
    vi.stubEnv("VITE_ZAVO_CLOUD_BASE_URL", closed.url);
    vi.resetModules();
    const isolated = await import("./index");
    vi.stubEnv("VITE_ZAVO_CLOUD_BASE_URL", cloud.url);
    await expect(isolated.cloudRequest("/api/status")).rejects.toThrow(TypeError);
  });

  it.each([
    {
      name: "cloud",
      call: () => api.cloudRequest("/api/tasks"),
      text: "Sem resposta do servidor em 180s — verifique se o Zavo está rodando e tente de novo.",
    },
    {
      name: "worker",
      call: () => api.workerRequest("/canal/estado"),
      text: "Sem resposta do worker local em 180s — verifique se o Zavo está rodando e tente de novo.",
    },
    {
      name: "cloud blob",
      call: () => api.cloudBlob("/api/fs/raw?path=a"),
      text: "Sem resposta do servidor em 180s — verifique se o Zavo está rodando e tente de novo.",
    },
  ])("aborts a $name request that gets no answer in 180 s", async ({ call, text }) => {
    cloud.on("GET /api/tasks", { hang: true });
    cloud.on("GET /api/fs/raw", { hang: true });
    worker.on("GET /canal/estado", { hang: true });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let settled: unknown = "pending";
    const pending = call().catch((e: unknown) => (settled = e));
    await eventually(() => cloud.requests.length + worker.requests.length === 1);
    await vi.advanceTimersByTimeAsync(179_999);
    expect(settled).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    await pending;
    expect(settled).toMatchObject({ message: text });
  });
});

describe("polled lists", () => {
  // The service's answers to a polled list: the list with its tag, or 304
  // while the client's tag is current.
  function listWithTag(list: unknown[], tag: string) {
    return (request: { headers: Record<string, string | string[] | undefined> }) =>
      request.headers["if-none-match"] === tag
        ? { status: 304, statusText: "Not Modified", text: "", headers: { ETag: tag } }
        : { json: list, headers: { ETag: tag } };
  }

  it("sends the last answer's tag and gives the same list again on 304", async () => {
    api.setSessionToken("tok");
    const tasks = [{ id: "t1", status: "done", description: "Resumir" }];
    cloud.on("GET /api/tasks", listWithTag(tasks, 'W/"tasks-1"'));
    const first = await api.cloudApi.listTasks();
    const second = await api.cloudApi.listTasks();
    expect(second).toEqual(tasks);
    // equal as text, so the store keeps its list and notifies nobody
    expect(JSON.stringify(second)).toBe(JSON.stringify(first));
    expect(second).not.toBe(first);
    expect(cloud.requests.map((r) => r.headers["if-none-match"])).toEqual([
      undefined,
      'W/"tasks-1"',
    ]);

    const changed = [...tasks, { id: "t2", status: "pending", description: "Outra" }];
    cloud.on("GET /api/tasks", listWithTag(changed, 'W/"tasks-2"'));
    await expect(api.cloudApi.listTasks()).resolves.toEqual(changed);
    await expect(api.cloudApi.listTasks()).resolves.toEqual(changed);
    expect(cloud.requests.map((r) => r.headers["if-none-match"]).slice(2)).toEqual([
      'W/"tasks-1"',
      'W/"tasks-2"',
    ]);
  });

  it("keeps each path's tag apart and forgets them for another session", async () => {
    api.setSessionToken("ana");
    cloud.on("GET /api/tasks", listWithTag([], 'W/"t"'));
    cloud.on("GET /api/staged", listWithTag([{ id: "c1" }], 'W/"s"'));
    await api.cloudApi.listTasks();
    await api.cloudApi.listStaged();
    await api.cloudApi.listStaged();
    api.setSessionToken("bia");
    await api.cloudApi.listStaged();
    expect(cloud.requests.map((r) => [r.path, r.headers["if-none-match"]])).toEqual([
      ["/api/tasks", undefined],
      ["/api/staged", undefined],
      ["/api/staged", 'W/"s"'],
      ["/api/staged", undefined],
    ]);
  });

  it("an error answer of a poll is an error, as for any request", async () => {
    api.setSessionToken("tok");
    cloud.on("GET /api/staged", {
      status: 401,
      statusText: "Unauthorized",
      json: { detail: "Sessão expirada." },
    });
    await expect(api.cloudApi.listStaged()).rejects.toMatchObject({ message: "Sessão expirada." });
  });
});

describe("binary downloads", () => {
  it("returns the bytes with their content type; errors are the status line", async () => {
    api.setSessionToken("t");
    cloud.on("GET /api/fs/raw", { text: "%PDF", contentType: "application/pdf" });
    const blob = await api.cloudBlob("/api/fs/raw?path=x.pdf");
    expect(blob.type).toBe("application/pdf");
    expect(await blob.text()).toBe("%PDF");
    expect(cloud.requests[0].headers.authorization).toBe("Bearer t");

    cloud.on("GET /api/fs/raw", { status: 403, statusText: "Forbidden", json: { detail: "x" } });
    await expect(api.cloudBlob("/api/fs/raw?path=x")).rejects.toMatchObject({
      message: "403 Forbidden",
    });
    worker.on("GET /local/fs/raw", { status: 404, statusText: "Not Found", json: { detail: "x" } });
    await expect(api.workerBlob("/local/fs/raw?path=x")).rejects.toMatchObject({
      message: "404 Not Found",
      status: 404,
    });
  });
});

describe("operation catalogue", () => {
  type Case = [string, (a: Api) => Promise<unknown>, string, string, unknown];
  const json = (v: unknown) => v;
  // [name, call, method, url, body (undefined = no body)]
  const cloudCases: Case[] = [
    [
      "createTask with nothing optional",
      (a) => a.cloudApi.createTask("faça"),
      "POST",
      "/api/tasks",
      json({
        description: "faça",
        module_id: null,
        continue_task_id: null,
        procedure_id: null,
        reasoning_override: null,
      }),
    ],
    [
      "createTask continuing with reasoning off",
      (a) => a.cloudApi.createTask("x", "code", "t1", "p1", false),
      "POST",
      "/api/tasks",
      json({
        description: "x",
        module_id: "code",
        continue_task_id: "t1",
        procedure_id: "p1",
        reasoning_override: false,
      }),
    ],
    [
      "resumoTarefasRecentes default",
      (a) => a.cloudApi.resumoTarefasRecentes(),
      "GET",
      "/api/tasks/resumo-recentes?limite=5",
      undefined,
    ],
    [
      "buscarTarefas blank",
      (a) => a.cloudApi.buscarTarefas("  ", ""),
      "GET",
      "/api/tasks/buscar",
      undefined,
    ],
    [
      "buscarTarefas q only",
      (a) => a.cloudApi.buscarTarefas(" nota fiscal ", " "),
      "GET",
      "/api/tasks/buscar?q=nota%20fiscal",
      undefined,
    ],
    [
      "buscarTarefas both",
      (a) => a.cloudApi.buscarTarefas("a&b", "C:\\Docs"),
      "GET",
      "/api/tasks/buscar?q=a%26b&pasta=C%3A%5CDocs",
      undefined,
    ],
    [
      "deleteChatTurn",
      (a) => a.cloudApi.deleteChatTurn("t1", "u2"),
      "DELETE",
      "/api/tasks/t1/chat/u2",
      undefined,
    ],
    ["cancelTask", (a) => a.cloudApi.cancelTask("t1"), "POST", "/api/tasks/t1/cancel", undefined],
    [
      "approveChange without comment",
      (a) => a.cloudApi.approveChange("c1"),
      "POST",
      "/api/staged/c1/approve",
      undefined,
    ],
    [
      "approveChange with comment",
      (a) => a.cloudApi.approveChange("c1", "ok"),
      "POST",
      "/api/staged/c1/approve",
      { comment: "ok" },
    ],
    [
      "rejectChange without reason",
      (a) => a.cloudApi.rejectChange("c1", ""),
      "POST",
      "/api/staged/c1/reject",
      undefined,
    ],
    [
      "rejectChange with reason",
      (a) => a.cloudApi.rejectChange("c1", "não"),
      "POST",
      "/api/staged/c1/reject",
      { reason: "não" },
    ],
    [
      "approveStagedBatch",
      (a) => a.cloudApi.approveStagedBatch("t1", { tool_name: "write_file" }),
      "POST",
      "/api/staged/approve-batch",
      { task_id: "t1", tool_name: "write_file" },
    ],
    [
      "answerQuestion",
      (a) => a.cloudApi.answerQuestion("q1", "Sim"),
      "POST",
      "/api/questions/q1/answer",
      { choice: "Sim" },
    ],
    ["teamRoster plain", (a) => a.cloudApi.teamRoster(), "GET", "/api/team/roster", undefined],
    [
      "teamRoster unencoded",
      (a) => a.cloudApi.teamRoster("auto/x:y"),
      "GET",
      "/api/team/roster?manual_override=auto/x:y",
      undefined,
    ],
    [
      "teamSetManualOverride auto",
      (a) => a.cloudApi.teamSetManualOverride(null),
      "PUT",
      "/api/team/manual-override",
      { value: null },
    ],
    [
      "teamAssign",
      (a) => a.cloudApi.teamAssign("critic", "p1"),
      "PUT",
      "/api/team/assignments/critic",
      { model_profile_id: "p1" },
    ],
    [
      "discoverModels without key",
      (a) => a.cloudApi.discoverModels("ollama", "http://x"),
      "POST",
      "/api/model-profiles/discover",
      { wire_format: "ollama", base_url: "http://x", api_key: null },
    ],
    [
      "googlePoll",
      (a) => a.cloudApi.googlePoll("s/1+2"),
      "GET",
      "/api/auth/google/poll?state=s%2F1%2B2",
      undefined,
    ],
    [
      "changePassword without a password",
      (a) => a.cloudApi.changePassword(null, "n"),
      "POST",
      "/api/auth/change-password",
      { current_password: null, new_password: "n" },
    ],
    [
      "updateProcedure",
      (a) => a.cloudApi.updateProcedure("p1", { name: "N", roteiro_md: "# R" }),
      "PUT",
      "/api/procedures/p1",
      { name: "N", roteiro_md: "# R" },
    ],
    [
      "assistantConfigurar",
      (a) => a.cloudApi.assistantConfigurar({ wire_format: "ollama", base_url: "u", model: "m" }),
      "POST",
      "/api/assistant/configurar",
      { wire_format: "ollama", base_url: "u", model: "m", api_key: null, label: null },
    ],
    [
      "setPacoteEquipe",
      (a) => a.cloudApi.setPacoteEquipe("normal"),
      "POST",
      "/api/pacote/equipe",
      { modo: "normal" },
    ],
    [
      "getExtratoCreditos",
      (a) => a.cloudApi.getExtratoCreditos(),
      "GET",
      "/api/credits",
      undefined,
    ],
    [
      "historico blank",
      (a) => a.analysisApi.historico(""),
      "GET",
      "/api/conversa/historico",
      undefined,
    ],
    [
      "historico search",
      (a) => a.analysisApi.historico("ré"),
      "GET",
      "/api/conversa/historico?q=r%C3%A9",
      undefined,
    ],
    [
      "lerHistorico",
      (a) => a.analysisApi.lerHistorico("a/b"),
      "GET",
      "/api/conversa/historico/a%2Fb",
      undefined,
    ],
    ["nova", (a) => a.analysisApi.nova(), "DELETE", "/api/conversa", undefined],
  ];

  it.each(cloudCases)("%s", async (_name, call, method, url, body) => {
    cloud.on(`${method} ${url.split("?")[0]}`, { json: {} });
    await call(api);
    expect(cloud.requests).toHaveLength(1);
    const [request] = cloud.requests;
    expect([request.method, request.url]).toEqual([method, url]);
    if (body === undefined) expect(request.body).toBe("");
    else expect(JSON.parse(request.body)).toEqual(body);
  });

  const workerCases: Case[] = [
    [
      "createSession",
      (a) => a.workerApi.createSession("C:/w"),
      "POST",
      "/terminal/sessions",
      { cwd: "C:/w" },
    ],
    [
      "killSession",
      (a) => a.workerApi.killSession("s1"),
      "DELETE",
      "/terminal/sessions/s1",
      undefined,
    ],
    [
      "configurarCanal",
      (a) => a.workerApi.configurarCanal("https://c", "tk"),
      "POST",
      "/canal/configurar",
      { servidor: "https://c", token: "tk" },
    ],
    ["sairCanal", (a) => a.workerApi.sairCanal(), "POST", "/canal/sair", undefined],
    [
      "protecaoEstado",
      (a) => a.workerApi.protecaoEstado("C:\\A B"),
      "GET",
      "/protecao/estado?pasta=C%3A%5CA%20B",
      undefined,
    ],
    [
      "protecaoNivel",
      (a) => a.workerApi.protecaoNivel("p", "rigoroso"),
      "POST",
      "/protecao/nivel",
      { pasta: "p", nivel: "rigoroso" },
    ],
    [
      "protecaoProteger",
      (a) => a.workerApi.protecaoProteger("p", "Ana"),
      "POST",
      "/protecao/proteger",
      { pasta: "p", texto: "Ana" },
    ],
    [
      "instalarTesseract",
      (a) => a.workerApi.instalarTesseract(),
      "POST",
      "/dependencies/tesseract/install",
      undefined,
    ],
  ];

  it.each(workerCases)("worker %s", async (_name, call, method, url, body) => {
    worker.on(`${method} ${url.split("?")[0]}`, { json: {} });
    await call(api);
    const [request] = worker.requests;
    expect([request.method, request.url]).toEqual([method, url]);
    if (body === undefined) expect(request.body).toBe("");
    else expect(JSON.parse(request.body)).toEqual(body);
  });
});

describe("channel routing", () => {
  it("sends the four file operations to the worker only while channel mode is on", async () => {
    for (const server of [cloud, worker]) {
      const prefix = server === cloud ? "/api/fs" : "/local/fs";
      server.on(`GET ${prefix}/list`, { json: { entries: [] } });
      server.on(`GET ${prefix}/preview`, { json: { type: "text", content: "" } });
      server.on(`POST ${prefix}/mkdir`, { json: { path: "C:/w/n" } });
      server.on(`GET ${prefix}/raw`, { text: "x" });
    }
    const all = async () => {
      await api.cloudApi.fsList("C:/w");
      await api.cloudApi.fsPreview("C:/w/a b.txt");
      await api.cloudApi.fsMkdir("n", "C:/w");
      await api.cloudApi.fsRawBlob("C:/w/a.png");
    };
    await all();
    api.setChannelMode(true, "C:/w");
    await all();
    const describe = (r: { method: string; url: string; body: string }) =>
      `${r.method} ${r.url} ${r.body}`;
    expect(cloud.requests.map(describe)).toEqual([
      "GET /api/fs/list?path=C%3A%2Fw ",
      "GET /api/fs/preview?path=C%3A%2Fw%2Fa%20b.txt ",
      'POST /api/fs/mkdir {"name":"n","parent":"C:/w"}',
      "GET /api/fs/raw?path=C%3A%2Fw%2Fa.png ",
    ]);
    expect(worker.requests.map(describe)).toEqual([
      "GET /local/fs/list?path=C%3A%2Fw ",
      "GET /local/fs/preview?path=C%3A%2Fw%2Fa%20b.txt ",
      'POST /local/fs/mkdir {"name":"n","parent":"C:/w","raiz":"C:/w"}',
      "GET /local/fs/raw?path=C%3A%2Fw%2Fa.png ",
    ]);
  });

  const scope = {
    root_path: "D:/novo",
    allowed_paths: [],
    autonomy_level: "ask_on_irreversible" as const,
  };

  it("setScope outside channel mode only posts to the cloud", async () => {
    cloud.on("POST /api/scope", (r) => ({ json: JSON.parse(r.body) }));
    await expect(api.cloudApi.setScope(scope)).resolves.toEqual(scope);
    expect(worker.requests).toEqual([]);
  });

  it("setScope in channel mode authorises the new root first", async () => {
    api.setChannelMode(true, "C:/velho");
    worker.on("POST /canal/pastas", { json: {} });
    cloud.on("POST /api/scope", () => {
      expect(worker.requests.map((r) => JSON.parse(r.body))).toEqual([{ pastas: ["D:/novo"] }]);
      return { json: scope };
    });
    await api.cloudApi.setScope(scope);
    expect(cloud.requests).toHaveLength(1);
  });

  it.each([
    { root: "C:/velho", restored: ["C:/velho"] },
    { root: null, restored: [] },
  ])("a refused setScope puts the worker back on $restored", async ({ root, restored }) => {
    api.setChannelMode(true, root);
    let calls = 0;
    worker.on("POST /canal/pastas", () =>
      ++calls === 2 ? { status: 500, text: "boom" } : { json: {} },
    );
    cloud.on("POST /api/scope", {
      status: 400,
      statusText: "Bad",
      json: { detail: "Pasta inválida" },
    });
    await expect(api.cloudApi.setScope(scope)).rejects.toThrow("Pasta inválida");
    expect(worker.requests.map((r) => JSON.parse(r.body).pastas)).toEqual([["D:/novo"], restored]);
  });

  it("authorizeChannelFolder adds the folder beside the root, and does nothing outside channel mode", async () => {
    worker.on("POST /canal/pastas", { json: {} });
    await api.authorizeChannelFolder("E:/extra");
    expect(worker.requests).toEqual([]);
    api.setChannelMode(true, "C:/w");
    await api.authorizeChannelFolder("E:/extra");
    api.setChannelMode(true, null);
    await api.authorizeChannelFolder("E:/extra");
    expect(worker.requests.map((r) => JSON.parse(r.body).pastas)).toEqual([
      ["C:/w", "E:/extra"],
      ["E:/extra"],
    ]);
  });
});

describe("streamed conversation", () => {
  it("passes each JSON line to onChunk as it arrives, also when split across reads", async () => {
    api.setSessionToken("t");
    const bytes = Buffer.from(
      '{"tipo":"texto","texto":"olá"}\n{"tipo":"ferramenta","rotulo":"lendo"}\n{"tipo":"fim","creditos":3}',
    );
    const cut = bytes.indexOf(0xc3) + 1;
    cloud.on("POST /api/conversa/mensagem", {
      chunks: [bytes.subarray(0, cut), bytes.subarray(cut, 50), bytes.subarray(50)],
    });
    const chunks: unknown[] = [];
    await api.analysisApi.enviar({ texto: "oi" }, (c) => chunks.push(c));
    expect(chunks).toEqual([
      { tipo: "texto", texto: "olá" },
      { tipo: "ferramenta", rotulo: "lendo" },
      { tipo: "fim", creditos: 3 },
    ]);
    const [request] = cloud.requests;
    expect(request.headers.authorization).toBe("Bearer t");
    expect(JSON.parse(request.body)).toEqual({
      texto: "oi",
      modo: null,
      raciocinio: "normal",
      imagens: [],
      pesquisa: false,
    });
  });

  it("fails with the detail of an error answer", async () => {
    cloud.on("POST /api/conversa/mensagem", {
      status: 402,
      statusText: "Payment Required",
      json: { detail: "Sem créditos" },
    });
    await expect(api.analysisApi.enviar({ texto: "oi" }, () => undefined)).rejects.toThrow(
      "Sem créditos",
    );
  });

  it("a connection that fails says so in Portuguese; a stop stays an abort", async () => {
    cloud.on("POST /api/conversa/mensagem", { hang: true });
    const dropped = api.analysisApi.enviar({ texto: "oi" }, () => undefined);
    await eventually(() => cloud.requests.length === 1);
    cloud.dropHung();
    await expect(dropped).rejects.toThrow(
      "A mensagem não chegou ao Zavo — verifique a conexão e tente de novo.",
    );

    const controller = new AbortController();
    const stopped = api.analysisApi.enviar({ texto: "oi" }, () => undefined, controller.signal);
    await eventually(() => cloud.requests.length === 2);
    controller.abort();
    await expect(stopped).rejects.toMatchObject({ name: "AbortError" });
    cloud.dropHung();
  });
});
