// Probing model profiles: what leaves for the service and what a refusal becomes.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());

const refused = { status: 502, statusText: "x", json: { detail: "Provedor fora do ar" } };
const bodyOf = (index = -1) => JSON.parse(h.cloud.requests.at(index)!.body);

describe("profile probes", () => {
  it("the form's test sends the typed key once, to the test route only", async () => {
    h.cloud.on("POST /api/model-profiles/test", {
      json: { ok: true, response: "ok", error: null },
    });
    const result = await h.newStore().getState().testModelProfile({
      wire_format: "openai-compatible",
      base_url: "http://127.0.0.1:9/v1/chat/completions",
      model: "m1",
      api_key: "sk-digitada",
    });
    expect(result).toEqual({ ok: true, response: "ok", error: null });
    expect(h.cloud.requests.map((r) => r.path)).toEqual(["/api/model-profiles/test"]);
    expect(bodyOf()).toEqual({
      wire_format: "openai-compatible",
      base_url: "http://127.0.0.1:9/v1/chat/completions",
      model: "m1",
      api_key: "sk-digitada",
    });
  });

  it.each([
    ["testModelProfile", "POST /api/model-profiles/test"],
    ["testSavedModelProfile", "POST /api/model-profiles/p1/test"],
  ] as const)("a refused %s is a failed test with the service's words", async (action, route) => {
    h.cloud.on(route, refused);
    const state = h.newStore().getState();
    const result =
      action === "testModelProfile"
        ? await state.testModelProfile({
            wire_format: "ollama",
            base_url: "u",
            model: "m",
            api_key: null,
          })
        : await state.testSavedModelProfile("p1");
    expect(result).toEqual({ ok: false, response: "", error: "Provedor fora do ar" });
  });

  it.each([
    ["a listing", { json: { models: ["a", "b"] } }, { models: ["a", "b"], error: null }],
    [
      "the provider's refusal",
      { json: { models: [], error: "401 chave inválida" } },
      { models: [], error: "401 chave inválida" },
    ],
    ["a failed call", refused, { models: [], error: "Provedor fora do ar" }],
  ])("discovery turns %s into models and an error", async (_, reply, expected) => {
    h.cloud.on("POST /api/model-profiles/discover", reply);
    const store = h.newStore();
    expect(await store.getState().discoverModels("openai-compatible", "http://x/v1", null)).toEqual(
      expected,
    );
    expect(bodyOf()).toEqual({
      wire_format: "openai-compatible",
      base_url: "http://x/v1",
      api_key: null,
    });
    expect(store.getState().error).toBeNull();
  });
});
