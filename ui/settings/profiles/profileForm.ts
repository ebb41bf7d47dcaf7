// The profile form's state and its rules: what a preset fills, which fields
// a wire format shows, when each button is enabled, and the save payload.

import type { ModelProfile, ModelProfileFields } from "../../core/api";
import type { ModelDiscovery, ProfileProbe } from "../../core/store";
import { presetById, type WireFormat } from "./providers";

export type ReasoningMode = "default" | "on" | "off";

export interface ProfileForm {
  id?: string;
  label: string;
  wire_format: WireFormat;
  base_url: string;
  model: string;
  api_key: string;
  supports_vision: boolean;
  supports_web_search: boolean;
  supports_prompt_cache: boolean;
  reasoning_mode: ReasoningMode;
  /** Numbers are edited as text; empty means "not given". */
  context_window_tokens: string;
  reasoning_budget_tokens: string;
}

export const emptyForm = (): ProfileForm => ({
  label: "",
  wire_format: "openai-compatible",
  base_url: "",
  model: "",
  api_key: "",
  supports_vision: false,
  supports_web_search: false,
  supports_prompt_cache: false,
  reasoning_mode: "default",
  context_window_tokens: "",
  reasoning_budget_tokens: "",
});

const reasoningModeOf = (value: boolean | null | undefined): ReasoningMode =>
  value === true ? "on" : value === false ? "off" : "default";

/** A saved profile loaded for editing; the stored key never comes back. */
export function formFromProfile(profile: ModelProfile): ProfileForm {
  return {
    id: profile.id,
    label: profile.label,
    wire_format: profile.wire_format,
    base_url: profile.base_url,
    model: profile.model,
    api_key: "",
    supports_vision: profile.supports_vision,
    supports_web_search: profile.supports_web_search,
    supports_prompt_cache: profile.supports_prompt_cache,
    reasoning_mode: reasoningModeOf(profile.reasoning_enabled),
    context_window_tokens:
      profile.context_window_tokens == null ? "" : String(profile.context_window_tokens),
    reasoning_budget_tokens: profile.reasoning_budget_tokens
      ? String(profile.reasoning_budget_tokens)
      : "",
  };
}

/** A preset copies its format and endpoint; "personalizado" changes nothing. */
export function applyPreset(form: ProfileForm, presetId: string): ProfileForm {
  const preset = presetById(presetId);
  return preset ? { ...form, wire_format: preset.wire_format, base_url: preset.base_url } : form;
}

/** The fields a wire format shows besides the common ones. */
export function fieldsShown(wire: WireFormat) {
  return {
    apiKey: wire !== "ollama",
    promptCacheAndReasoning: wire === "openai-compatible",
    webSearch: wire === "anthropic",
  };
}

const filled = (text: string) => text.trim() !== "";
const keyReady = (form: ProfileForm) => form.wire_format === "ollama" || filled(form.api_key);

export const canDiscover = (form: ProfileForm) => filled(form.base_url) && keyReady(form);

export const canTest = (form: ProfileForm) =>
  filled(form.base_url) && filled(form.model) && keyReady(form);

export const canSave = (form: ProfileForm) =>
  filled(form.label) && filled(form.base_url) && filled(form.model);

/** The form's own test sends the format, URL, model and key as typed. */
export const probeOf = (form: ProfileForm): ProfileProbe => ({
  wire_format: form.wire_format,
  base_url: form.base_url,
  model: form.model,
  api_key: form.api_key,
});

const numberOrNull = (text: string) => (filled(text) ? Number(text.trim()) : null);

const REASONING: Record<ReasoningMode, boolean | null> = { default: null, on: true, off: false };

/**
 * The save payload. An empty key is left out so an edit keeps the stored one;
 * when adding, unset vision, web search and context window are left out too,
 * so the service suggests them from the model name.
 */
export function savePayload(form: ProfileForm): ModelProfileFields {
  const payload: ModelProfileFields = {
    label: form.label.trim(),
    wire_format: form.wire_format,
    base_url: form.base_url.trim(),
    model: form.model.trim(),
    supports_prompt_cache: form.supports_prompt_cache,
    reasoning_enabled: REASONING[form.reasoning_mode],
    reasoning_budget_tokens: numberOrNull(form.reasoning_budget_tokens),
  };
  if (filled(form.api_key)) payload.api_key = form.api_key.trim();
  const contextWindow = numberOrNull(form.context_window_tokens);
  if (form.id) {
    payload.supports_vision = form.supports_vision;
    payload.supports_web_search = form.supports_web_search;
    payload.context_window_tokens = contextWindow;
  } else {
    if (form.supports_vision) payload.supports_vision = true;
    if (form.supports_web_search) payload.supports_web_search = true;
    if (contextWindow !== null) payload.context_window_tokens = contextWindow;
  }
  return payload;
}

/** The model field's suggestions: the last discovery's, else the preset's. */
export function modelSuggestions(discovery: ModelDiscovery | null, presetId: string): string[] {
  if (discovery && discovery.models.length > 0) return discovery.models;
  return presetById(presetId)?.models ?? [];
}

const tokens = new Intl.NumberFormat("pt-BR");

/** What the card's description says after the model name. */
export function profileNotes(profile: ModelProfile): string {
  const parts: string[] = [];
  if (profile.has_api_key) parts.push(" · chave configurada");
  else if (profile.wire_format !== "ollama") parts.push(" · sem chave");
  if (profile.supports_vision) parts.push(" · vê imagens/PDF");
  if (profile.supports_web_search) parts.push(" · busca na internet");
  if (profile.supports_prompt_cache) parts.push(" · cache de prompt");
  if (profile.reasoning_enabled === false) parts.push(" · sem raciocínio");
  if (profile.context_window_tokens != null) {
    parts.push(` · contexto ${tokens.format(profile.context_window_tokens)} tokens`);
  }
  return parts.join("");
}
