// Procedures, credit purchases and the assistant's quick set-up as the store
// drives them: what leaves for the service and what the views get back.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());

const bodies = (key: string) =>
  h.cloud.requests.filter((r) => `${r.method} ${r.path}` === key).map((r) => JSON.parse(r.body));

describe("procedures", () => {
  it.each([
    ["creating", null, "POST /api/procedures"],
    ["editing", "p7", "PUT /api/procedures/p7"],
  ])("%s stores the name trimmed and reloads the list", async (_, id, route) => {
    h.cloud.on(route, { json: {} });
    h.cloud.on("GET /api/procedures", { json: [{ id: "p7", name: "Laudo", roteiro_md: "# A" }] });
    const store = h.newStore();
    await store.getState().saveProcedure("  Laudo  ", "# A\n", id);
    expect(bodies(route)).toEqual([{ name: "Laudo", roteiro_md: "# A\n" }]);
    expect(store.getState().procedures.map((p) => p.name)).toEqual(["Laudo"]);
  });

  it("a blank name is refused before anything is sent", async () => {
    await expect(h.newStore().getState().saveProcedure("   ", "# A")).rejects.toThrow(
      "Dê um nome ao procedimento.",
    );
    expect(h.cloud.requests).toEqual([]);
  });

  it("running one sends its name and identifier with the task", async () => {
    h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
    h.cloud.on("GET /api/tasks", { json: [] });
    const store = h.newStore();
    store.setState({
      scope: { root_path: "/pasta", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    });
    await store.getState().runProcedure({ id: "p3", name: "Relatório mensal", roteiro_md: "# R" });
    expect(bodies("POST /api/tasks")).toEqual([
      expect.objectContaining({
        description: "Executar procedimento: Relatório mensal",
        procedure_id: "p3",
        module_id: null,
      }),
    ]);
    expect(store.getState().activeTaskId).toBe("t1");
  });
});

describe("credit purchases", () => {
  it.each([
    ["a path on the service", { url: "https://pag.exemplo/x", caminho_zavo: "/api/pagar/r1?t=s" }],
    ["the provider's page", { url: "https://pag.exemplo/x", caminho_zavo: null }],
  ])("the payment page opened is %s, then the window hears of it", async (_, answer) => {
    h.cloud.on("POST /api/pagamentos/comprar", { json: answer });
    let heard = 0;
    const listener = () => heard++;
    window.addEventListener("zavo:creditos-comprando", listener);
    await h.newStore().getState().startCreditPurchase("50", "pix");
    window.removeEventListener("zavo:creditos-comprando", listener);
    expect(bodies("POST /api/pagamentos/comprar")).toEqual([{ pacote: "50", forma: "pix" }]);
    expect(h.opened).toEqual([
      answer.caminho_zavo ? h.cloud.url + answer.caminho_zavo : answer.url,
    ]);
    expect(heard).toBe(1);
  });

  it.each([
    [
      { atualizadas: 1, ultima_compra: null },
      { confirmed: true, creditos: null },
    ],
    [
      { atualizadas: 0, ultima_compra: { status: "pago", creditos: 5000 } },
      { confirmed: true, creditos: 5000 },
    ],
    [
      { atualizadas: 0, ultima_compra: { status: "pendente", creditos: 5000 } },
      { confirmed: false, creditos: 5000 },
    ],
    [
      { atualizadas: 0, ultima_compra: null },
      { confirmed: false, creditos: null },
    ],
  ])("a check answered %j reads %j", async (answer, expected) => {
    h.cloud.on("POST /api/pagamentos/verificar", { json: answer });
    expect(await h.newStore().getState().checkCreditPurchase()).toEqual(expected);
  });

  it("the offer keeps what the service says about methods, and null when it says nothing", async () => {
    h.cloud.on("GET /api/pagamentos/pacotes", {
      json: { pacotes: [{ id: "50", valor_reais: 50, creditos: 5000 }], email_suporte: "" },
    });
    expect(await h.newStore().getState().loadCreditOffer()).toEqual({
      pacotes: [{ id: "50", valor_reais: 50, creditos: 5000 }],
      email_suporte: null,
      formas: null,
    });
  });
});

describe("quick provider set-up", () => {
  it("a refused test saves nothing and reloads nothing", async () => {
    h.cloud.on("POST /api/assistant/configurar", {
      json: { ok: false, teste: { error: "401 chave inválida" } },
    });
    const result = await h.newStore().getState().configureProviderQuickly({
      wire_format: "anthropic",
      base_url: "https://x",
      model: "m",
      api_key: "k",
      label: null,
    });
    expect(result).toEqual({ ok: false, label: null, error: "401 chave inválida" });
    expect(h.cloud.requests.map((r) => r.path)).toEqual(["/api/assistant/configurar"]);
  });

  it("a saved profile reloads the profile list", async () => {
    h.cloud.on("POST /api/assistant/configurar", { json: { ok: true, label: "Meu GLM" } });
    h.cloud.on("GET /api/model-profiles", { json: [{ id: "m1", label: "Meu GLM" }] });
    const store = h.newStore();
    const result = await store.getState().configureProviderQuickly({
      wire_format: "openai-compatible",
      base_url: "https://x",
      model: "glm",
      api_key: "k",
      label: "Meu GLM",
    });
    expect(result).toEqual({ ok: true, label: "Meu GLM", error: null });
    expect(store.getState().modelProfiles.map((p) => p.label)).toEqual(["Meu GLM"]);
  });
});
