// The quick provider form's choices and state: the model profile presets
// plus a free OpenAI-compatible entry, over the profile form's own fields and
// rules, so both forms agree on what a profile needs before it is tested.

import type { QuickProviderFields } from "../../core/store";
import { canTest, emptyForm, savePayload, type ProfileForm } from "../profiles/profileForm";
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

/** The chosen entry and the profile it fills in. */
export interface QuickForm {
  provider: ProviderPreset | null;
  profile: ProfileForm;
}

export const emptyQuickForm = (): QuickForm => ({ provider: null, profile: emptyForm() });

/** An entry fills the format, endpoint, first model and name; none empties the form. */
export function chooseProvider(id: string): QuickForm {
  const provider = QUICK_PROVIDERS.find((p) => p.id === id) ?? null;
  if (!provider) return emptyQuickForm();
  return {
    provider,
    profile: {
      ...emptyForm(),
      label: provider.label,
      wire_format: provider.wire_format,
      base_url: provider.base_url,
      model: provider.models[0] ?? "",
    },
  };
}

/** An entry is chosen and the profile holds what a connection test needs. */
export const canSend = (form: QuickForm): boolean =>
  form.provider !== null && canTest(form.profile);

/** What the service tests and saves: the profile's trimmed fields, null for no key or name. */
export function quickFields(profile: ProfileForm): QuickProviderFields {
  const { wire_format, base_url, model, api_key, label } = savePayload(profile);
  return { wire_format, base_url, model, api_key: api_key ?? null, label: label || null };
}

export const savedText = (label: string) =>
  `Perfil "${label}" testado e salvo. Já é o modelo ativo.`;
