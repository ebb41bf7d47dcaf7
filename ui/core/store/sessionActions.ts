// Signing in and out, restoring the session at start, and terminal tabs.

import type { AuthResult } from "../api";
import { hostIsWindows } from "../platform";
import { readStorage, removeStorage, writeStorage } from "../storage";
import type { SessionActions, SessionState } from "./contract";
import { messageOf, sleep, type StoreContext } from "./context";

export function sessionState(): SessionState {
  return { user: null, token: readStorage("zavo:token"), terminalSessions: [] };
}

export const GOOGLE_TIMEOUT_TEXT = "Tempo esgotado aguardando o login com o Google.";
export const NO_FOLDER_FOR_TERMINAL_TEXT =
  "Nenhuma pasta de trabalho selecionada — escolha uma pelo Explorador antes de abrir um terminal.";
const GOOGLE_POLLS = 120;
const GOOGLE_POLL_MS = 1_000;
const LEAVE_CHANNEL_WAIT_MS = 2_000;

/**
 * A tab is named after the shell the worker started ("bash 2"); on Windows,
 * or when the worker does not say, after PowerShell.
 */
export function terminalLabel(shell: string | undefined, number: number, windows: boolean): string {
  return `${windows || !shell ? "PowerShell" : shell} ${number}`;
}

export function sessionActions({ set, get, deps }: StoreContext): SessionActions {
  const api = deps.cloudApi;

  function signedIn(result: AuthResult) {
    deps.setSessionToken(result.access_token);
    writeStorage("zavo:token", result.access_token);
    writeStorage("zavo:user", JSON.stringify(result.user));
    set({ user: result.user, token: result.access_token });
  }

  return {
    async login(email, password) {
      signedIn(await api.login(email, password));
    },
    async register(email, password, display_name, documento, aceite_termos_versao) {
      signedIn(await api.register(email, password, display_name, documento, aceite_termos_versao));
    },
    async resetPassword(email, codigo, nova_senha) {
      signedIn(await api.redefinirSenha(email, codigo, nova_senha));
    },
    async loginWithGoogle() {
      const { auth_url, state } = await api.googleStart();
      await deps.openInBrowser(auth_url);
      for (let poll = 0; poll < GOOGLE_POLLS; poll++) {
        await sleep(GOOGLE_POLL_MS);
        const answer = await api.googlePoll(state);
        if (answer.status === "done" && answer.access_token && answer.user) {
          signedIn({ access_token: answer.access_token, user: answer.user });
          return;
        }
      }
      throw new Error(GOOGLE_TIMEOUT_TEXT);
    },

    async logout() {
      deps.setSessionToken(null);
      removeStorage("zavo:token");
      removeStorage("zavo:user");
      set({ user: null, token: null });
      await Promise.race([
        deps.workerApi.sairCanal().catch(() => undefined),
        sleep(LEAVE_CHANNEL_WAIT_MS),
      ]);
      deps.reloadPage();
    },

    async restoreAuth() {
      const token = readStorage("zavo:token");
      if (!token) return;
      deps.setSessionToken(token);
      try {
        const user = await api.getMe();
        set({ user, token });
      } catch {
        await get().logout();
      }
    },

    async createTerminalSession() {
      const scope = get().scope;
      if (!scope) {
        set({ error: NO_FOLDER_FOR_TERMINAL_TEXT });
        throw new Error(NO_FOLDER_FOR_TERMINAL_TEXT);
      }
      let created: Awaited<ReturnType<typeof deps.workerApi.createSession>>;
      try {
        created = await deps.workerApi.createSession(scope.root_path);
      } catch (err) {
        set({ error: messageOf(err) });
        throw err;
      }
      const id = created.session_id;
      const tabs = get().terminalSessions;
      const label = terminalLabel(created.shell, tabs.length + 1, hostIsWindows());
      set({
        terminalSessions: [...tabs, { id, label, secret: created.chave }],
        activeTerminalSessionId: id,
      });
      return id;
    },
    async killTerminalSession(id) {
      const secret = get().terminalSessions.find((tab) => tab.id === id)?.secret;
      await deps.workerApi.killSession(id, secret).catch(() => undefined);
      const remaining = get().terminalSessions.filter((tab) => tab.id !== id);
      const active = get().activeTerminalSessionId;
      set({
        terminalSessions: remaining,
        activeTerminalSessionId: active === id ? (remaining[0]?.id ?? null) : active,
      });
    },
    async openSystemTerminal(path) {
      await deps.workerApi.abrirTerminalNaPasta(path);
    },
    openTerminalSocket(id) {
      const secret = get().terminalSessions.find((tab) => tab.id === id)?.secret;
      return deps.workerApi.openTerminalSocket(id, secret);
    },
  };
}
