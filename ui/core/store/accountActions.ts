// The account's own records: terms, registration, password and closing.
// Their answers go back to the screen that asked; none of them is state.

import type { AccountActions } from "./contract";
import type { StoreContext } from "./context";

export function accountActions({ deps }: StoreContext): AccountActions {
  const api = deps.cloudApi;
  return {
    loadTerms: () => api.getTermos(),
    acceptTerms: (version) => api.aceitarTermos(version),
    completeRegistration: (displayName, documento) => api.completarCadastro(displayName, documento),
    requestPasswordReset: (email) => api.esqueciSenha(email),
    changePassword: (current, next) => api.changePassword(current, next),
    async deleteAccount(confirmEmail, password, wipeAssistant) {
      await api.deleteAccount(confirmEmail, password, wipeAssistant);
    },
    exportMyData: () => api.exportarMeusDados(),
  };
}
