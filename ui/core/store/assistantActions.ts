// The local set-up assistant: its switch, its installation and status, the
// machine's figures, the quick provider configuration and the chat. The
// panel keeps the answers itself; only a saved profile reaches the store.

import type { AssistantActions } from "./contract";
import type { StoreContext } from "./context";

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
