// The choices of the quick provider form: the model profile presets plus a
// free OpenAI-compatible entry, and when the form may be sent.

import { PROVIDER_PRESETS, type ProviderPreset } from "../profiles/providers";

export const OTHER_PROVIDER: ProviderPreset = {
  id: "outro",
  label: "Outro (compativel com OpenAI)",
  wire_format: "openai-compatible",
  base_url: "",
  needsKey: true,
  keyPage: null,
  models: [],
  note: "Informe a URL completa do endpoint de chat do provedor.",
};

export const QUICK_PROVIDERS: ProviderPreset[] = [...PROVIDER_PRESETS, OTHER_PROVIDER];

export interface QuickForm {
  provider: ProviderPreset | null;
  model: string;
  key: string;
  url: string;
  name: string;
}

export const EMPTY_QUICK_FORM: QuickForm = {
  provider: null,
  model: "",
  key: "",
  url: "",
  name: "",
};

export function chooseProvider(id: string): QuickForm {
  const provider = QUICK_PROVIDERS.find((p) => p.id === id) ?? null;
  if (!provider) return EMPTY_QUICK_FORM;
  return {
    provider,
    model: provider.models[0] ?? "",
    key: "",
    url: provider.base_url,
    name: provider.label,
  };
}

export function canSend(form: QuickForm): boolean {
  const { provider } = form;
  if (!provider || form.model.trim() === "" || form.url.trim() === "") return false;
  return !provider.needsKey || form.key.trim() !== "";
}

export const savedText = (label: string) =>
  `Perfil "${label}" testado e salvo. Já é o modelo ativo.`;
