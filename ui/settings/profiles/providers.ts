// Wire formats and the provider presets that fill a profile's format and
// endpoint in one choice.

import type { ModelProfile } from "../../core/api";

export type WireFormat = ModelProfile["wire_format"];

export const WIRE_FORMATS: { value: WireFormat; label: string }[] = [
  { value: "anthropic", label: "Anthropic (Claude)" },
  { value: "openai-compatible", label: "OpenAI-compatible (DeepSeek, GLM, OpenAI...)" },
  { value: "ollama", label: "Ollama (local)" },
];

export const wireFormatLabel = (value: string) =>
  WIRE_FORMATS.find((f) => f.value === value)?.label ?? value;

export interface ProviderPreset {
  id: string;
  label: string;
  wire_format: WireFormat;
  base_url: string;
  needsKey: boolean;
  keyPage: string | null;
  /** Suggested model names; the first is the default. */
  models: string[];
  note: string | null;
}

export const CUSTOM_PRESET = "personalizado";
export const CUSTOM_PRESET_LABEL = "Personalizado (edição livre)";

export const PROVIDER_PRESETS: ProviderPreset[] = [
  {
    id: "deepseek",
    label: "DeepSeek",
    wire_format: "openai-compatible",
    base_url: "https://api.deepseek.com/v1/chat/completions",
    needsKey: true,
    keyPage: "https://platform.deepseek.com/api_keys",
    models: ["deepseek-v4-flash", "deepseek-v4-pro", "deepseek-chat", "deepseek-reasoner"],
    note: null,
  },
  {
    id: "glm",
    label: "GLM (Z.ai)",
    wire_format: "openai-compatible",
    base_url: "https://api.z.ai/api/paas/v4/chat/completions",
    needsKey: true,
    keyPage: "https://z.ai/manage-apikey/apikey-list",
    models: ["glm-4.5", "glm-4.5-air", "glm-4.5-flash", "glm-4.6"],
    note: null,
  },
  {
    id: "gemini",
    label: "Gemini (Google)",
    wire_format: "openai-compatible",
    base_url: "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
    needsKey: true,
    keyPage: "https://aistudio.google.com/apikey",
    models: ["gemini-3.8-flash"],
    note: null,
  },
  {
    id: "openai",
    label: "OpenAI",
    wire_format: "openai-compatible",
    base_url: "https://api.openai.com/v1/chat/completions",
    needsKey: true,
    keyPage: "https://platform.openai.com/api-keys",
    models: ["gpt-4o", "gpt-4o-mini", "gpt-4.1", "gpt-4.1-mini"],
    note: null,
  },
  {
    id: "qwen",
    label: "Qwen (Alibaba)",
    wire_format: "openai-compatible",
    base_url: "https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions",
    needsKey: true,
    keyPage: "https://modelstudio.console.alibabacloud.com/#/api-key",
    models: ["qwen3.6-flash"],
    note: null,
  },
  {
    id: "anthropic",
    label: "Anthropic (Claude)",
    wire_format: "anthropic",
    base_url: "https://api.anthropic.com/v1/messages",
    needsKey: true,
    keyPage: "https://console.anthropic.com/settings/keys",
    models: ["claude-sonnet-5", "claude-opus-5", "claude-haiku-4.5"],
    note: null,
  },
  {
    id: "ollama",
    label: "Ollama (local)",
    wire_format: "ollama",
    base_url: "http://localhost:11434",
    needsKey: false,
    keyPage: null,
    models: [],
    note: "Roda na sua maquina, sem custo por token. Precisa do Ollama instalado e do modelo ja baixado.",
  },
];

export const presetById = (id: string) => PROVIDER_PRESETS.find((p) => p.id === id) ?? null;
