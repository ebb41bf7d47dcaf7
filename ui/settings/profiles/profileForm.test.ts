import { describe, expect, it } from "vitest";
import { discoveryMessage, testOutcome } from "./feedback";
import {
  applyPreset,
  canDiscover,
  canSave,
  canTest,
  emptyForm,
  fieldsShown,
  formFromProfile,
  modelSuggestions,
  profileNotes,
  savePayload,
  type ProfileForm,
} from "./profileForm";
import { CUSTOM_PRESET, PROVIDER_PRESETS } from "./providers";
import { sampleProfile } from "./testProfile";

const form = (fields: Partial<ProfileForm> = {}): ProfileForm => ({ ...emptyForm(), ...fields });

const profile = sampleProfile;

describe("provider presets", () => {
  it("come in their order, each endpoint on its provider's path", () => {
    expect(
      PROVIDER_PRESETS.map((p) => [p.id, p.wire_format, new URL(p.base_url).pathname]),
    ).toEqual([
      ["deepseek", "openai-compatible", "/v1/chat/completions"],
      ["glm", "openai-compatible", "/api/paas/v4/chat/completions"],
      ["gemini", "openai-compatible", "/v1beta/openai/chat/completions"],
      ["openai", "openai-compatible", "/v1/chat/completions"],
      ["qwen", "openai-compatible", "/compatible-mode/v1/chat/completions"],
      ["anthropic", "anthropic", "/v1/messages"],
      ["ollama", "ollama", "/"],
    ]);
  });

  it.each([
    ["anthropic", "anthropic", "https://api.anthropic.com/v1/messages"],
    ["ollama", "ollama", "http://localhost:11434"],
    ["glm", "openai-compatible", "https://api.z.ai/api/paas/v4/chat/completions"],
  ])("%s fills format and endpoint and keeps the rest", (id, wire, url) => {
    const typed = form({ label: "Meu", model: "x", api_key: "k", wire_format: "ollama" });
    expect(applyPreset(typed, id)).toEqual({ ...typed, wire_format: wire, base_url: url });
  });

  it("the custom choice changes nothing", () => {
    const typed = form({ base_url: "http://127.0.0.1:1/v1", wire_format: "anthropic" });
    expect(applyPreset(typed, CUSTOM_PRESET)).toEqual(typed);
  });

  it.each([
    ["the last discovery's models", { models: ["a", "b"], error: null }, "openai", ["a", "b"]],
    [
      "the preset's models when discovery found none",
      { models: [], error: null },
      "glm",
      ["glm-4.5", "glm-4.5-air", "glm-4.5-flash", "glm-4.6"],
    ],
    ["nothing for a custom profile", null, CUSTOM_PRESET, []],
  ])("model suggestions are %s", (_, discovery, preset, expected) => {
    expect(modelSuggestions(discovery, preset)).toEqual(expected);
  });
});

describe("fields a wire format shows", () => {
  it.each([
    ["openai-compatible", { apiKey: true, promptCacheAndReasoning: true, webSearch: false }],
    ["anthropic", { apiKey: true, promptCacheAndReasoning: false, webSearch: true }],
    ["ollama", { apiKey: false, promptCacheAndReasoning: false, webSearch: false }],
  ] as const)("%s", (wire, shown) => {
    expect(fieldsShown(wire)).toEqual(shown);
  });
});

describe("buttons enabled by what is typed", () => {
  const cloud = { base_url: " http://h/v1 ", model: "m", api_key: "k", label: "L" };
  it.each([
    ["everything typed", form(cloud), { discover: true, test: true, save: true }],
    [
      "no key on a cloud format",
      form({ ...cloud, api_key: "" }),
      { discover: false, test: false, save: true },
    ],
    [
      "no key on Ollama",
      form({ ...cloud, api_key: "", wire_format: "ollama" }),
      { discover: true, test: true, save: true },
    ],
    [
      "a blank URL",
      form({ ...cloud, base_url: "   " }),
      { discover: false, test: false, save: false },
    ],
    ["a blank model", form({ ...cloud, model: " " }), { discover: true, test: false, save: false }],
    ["a blank label", form({ ...cloud, label: "  " }), { discover: true, test: true, save: false }],
  ])("%s", (_, typed, enabled) => {
    expect({ discover: canDiscover(typed), test: canTest(typed), save: canSave(typed) }).toEqual(
      enabled,
    );
  });
});

describe("save payload", () => {
  const base = { label: " Meu ", base_url: " http://h/v1 ", model: " m " };
  it.each([
    [
      "adding with nothing optional leaves key, vision, web search and window to the service",
      form(base),
      {
        label: "Meu",
        wire_format: "openai-compatible",
        base_url: "http://h/v1",
        model: "m",
        supports_prompt_cache: false,
        reasoning_enabled: null,
        reasoning_budget_tokens: null,
      },
    ],
    [
      "adding with everything set sends it, the key trimmed",
      form({
        ...base,
        api_key: " sk-1 ",
        supports_vision: true,
        supports_web_search: true,
        context_window_tokens: "128000",
        reasoning_mode: "on",
        reasoning_budget_tokens: "4096",
        supports_prompt_cache: true,
      }),
      {
        label: "Meu",
        wire_format: "openai-compatible",
        base_url: "http://h/v1",
        model: "m",
        api_key: "sk-1",
        supports_vision: true,
        supports_web_search: true,
        context_window_tokens: 128000,
        supports_prompt_cache: true,
        reasoning_enabled: true,
        reasoning_budget_tokens: 4096,
      },
    ],
    [
      "editing with an empty key keeps the stored one and sends cleared fields as such",
      form({ ...base, id: "p1", reasoning_mode: "off" }),
      {
        label: "Meu",
        wire_format: "openai-compatible",
        base_url: "http://h/v1",
        model: "m",
        supports_vision: false,
        supports_web_search: false,
        context_window_tokens: null,
        supports_prompt_cache: false,
        reasoning_enabled: false,
        reasoning_budget_tokens: null,
      },
    ],
    [
      "a switch to Anthropic still sends the reasoning and cache chosen before",
      form({
        ...base,
        wire_format: "anthropic",
        supports_prompt_cache: true,
        reasoning_mode: "off",
        reasoning_budget_tokens: "2048",
      }),
      {
        label: "Meu",
        wire_format: "anthropic",
        base_url: "http://h/v1",
        model: "m",
        supports_prompt_cache: true,
        reasoning_enabled: false,
        reasoning_budget_tokens: 2048,
      },
    ],
  ])("%s", (_, typed, payload) => {
    expect(savePayload(typed)).toStrictEqual(payload);
  });

  it.each([
    [
      { reasoning_enabled: null, reasoning_budget_tokens: 0 },
      { reasoning_mode: "default", reasoning_budget_tokens: "" },
    ],
    [
      { reasoning_enabled: true, reasoning_budget_tokens: 4096 },
      { reasoning_mode: "on", reasoning_budget_tokens: "4096" },
    ],
    [
      { reasoning_enabled: false, reasoning_budget_tokens: null, context_window_tokens: 64000 },
      { reasoning_mode: "off", context_window_tokens: "64000" },
    ],
  ] as const)("a saved profile loads into the form without its key (%j)", (saved, loaded) => {
    const edited = formFromProfile(profile(saved));
    expect(edited).toMatchObject({ id: "p1", api_key: "", ...loaded });
    // saving it untouched gives back what was saved
    expect(savePayload(edited)).toMatchObject({
      reasoning_enabled: saved.reasoning_enabled,
      reasoning_budget_tokens: saved.reasoning_budget_tokens || null,
    });
  });
});

describe("card notes", () => {
  it.each([
    ["a key is stored", {}, " · chave configurada"],
    ["no key at a cloud provider", { has_api_key: false }, " · sem chave"],
    ["Ollama without a key", { has_api_key: false, wire_format: "ollama" }, ""],
    [
      "every capability and a known window",
      {
        supports_vision: true,
        supports_web_search: true,
        supports_prompt_cache: true,
        reasoning_enabled: false,
        context_window_tokens: 128000,
      },
      " · chave configurada · vê imagens/PDF · busca na internet · cache de prompt · sem raciocínio · contexto 128.000 tokens",
    ],
    ["reasoning always on says nothing", { reasoning_enabled: true }, " · chave configurada"],
  ] as const)("%s", (_, fields, notes) => {
    expect(profileNotes(profile(fields))).toBe(notes);
  });
});

describe("probe feedback", () => {
  it.each([
    [
      { ok: true, response: "ok", error: null },
      { ok: true, text: 'respondeu: "ok"' },
    ],
    [
      { ok: false, response: "", error: "401 chave inválida" },
      { ok: false, text: "401 chave inválida" },
    ],
    [
      { ok: false, response: "", error: null },
      { ok: false, text: "falhou" },
    ],
  ])("%j", (result, shown) => {
    expect(testOutcome(result)).toEqual(shown);
  });

  it.each([
    [{ models: ["a"], error: null }, false, null],
    [{ models: [], error: null }, false, "A API não devolveu nenhum modelo — digite o nome à mão."],
    [
      { models: [], error: null },
      true,
      "Nenhum modelo instalado no Ollama desta máquina (confira com 'ollama list' num terminal, ou baixe um com 'ollama pull').",
    ],
    [{ models: [], error: "recusou" }, false, "Não foi possível consultar a API: recusou"],
    [
      { models: [], error: "recusou" },
      true,
      "Não foi possível consultar o Ollama: recusou — confira se o Ollama está instalado e rodando nesta máquina.",
    ],
  ])("discovery %j (Ollama: %s)", (discovery, ollama, message) => {
    expect(discoveryMessage(discovery, ollama)).toBe(message);
  });
});
