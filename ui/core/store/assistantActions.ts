// The local set-up assistant: its switch, its installation and status, the
// machine's figures, the quick provider configuration and the chat. The
// panel keeps the answers itself; only a saved profile reaches the store.

import type { AppActions } from "./actions";
import type { StoreContext } from "./context";

type AssistantActions = Pick<
  AppActions,
  | "assistantEnabled"
  | "setAssistantEnabled"
  | "startAssistantSetup"
  | "assistantSetupStatus"
  | "assistantHardware"
  | "configureProviderQuickly"
  | "askAssistant"
>;

export interface QuickProviderFields {
  wire_format: string;
  base_url: string;
  model: string;
  api_key: string | null;
  label: string | null;
}

export interface QuickProviderResult {
  ok: boolean;
  label: string | null;
  error: string | null;
}

export function assistantActions({ get, deps }: StoreContext): AssistantActions {
  const api = deps.cloudApi;
  return {
    assistantEnabled: async () => (await api.getAssistantSettings()).enabled !== false,
    setAssistantEnabled: async (enabled) =>
      (await api.setAssistantSettings(enabled)).enabled !== false,
    startAssistantSetup: () => api.startAssistantSetup(),
    assistantSetupStatus: () => api.getAssistantSetupStatus(),
    assistantHardware: () => api.assistantHardware(),

    async configureProviderQuickly(fields) {
      const answer = await api.assistantConfigurar(fields);
      if (!answer.ok) return { ok: false, label: null, error: answer.teste?.error ?? null };
      await get().refreshModelProfiles();
      return { ok: true, label: answer.label ?? fields.label ?? "", error: null };
    },

    askAssistant: (text) => api.sendAssistantMessage(text),
  };
}
