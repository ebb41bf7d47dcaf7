import type { ModelProfile } from "../../core/api";

/** A stored profile as the service lists it, for the view's tests. */
export const sampleProfile = (fields: Partial<ModelProfile> = {}): ModelProfile => ({
  id: "p1",
  label: "DeepSeek",
  wire_format: "openai-compatible",
  base_url: "https://api.deepseek.com/v1/chat/completions",
  model: "deepseek-chat",
  has_api_key: true,
  supports_vision: false,
  supports_web_search: false,
  supports_prompt_cache: false,
  reasoning_enabled: null,
  reasoning_budget_tokens: null,
  context_window_tokens: null,
  is_local_assistant: false,
  ...fields,
});
