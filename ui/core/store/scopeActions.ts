// The work folder: updating it (with retries while the local worker is not
// yet linked) and bringing back the folder of a resumed task.

import type { Scope, Task } from "../api";
import type { ScopeActions, ScopeState } from "./contract";
import { messageOf, sleep, type StoreContext } from "./context";

export const scopeState = (): ScopeState => ({ scope: null });

const SCOPE_ATTEMPTS = 3;
const SCOPE_RETRY_MS = 800;
const NOT_LINKED = "não está conectado";

export function sameFolder(a: string, b: string): boolean {
  const norm = (path: string) => path.replace(/[\\/]+$/, "").toLowerCase();
  return norm(a) === norm(b);
}

export function missingFolderNotice(folder: string): string {
  return `A pasta desta conversa não existe mais (${folder}). O histórico continua disponível; para continuar trabalhando, escolha uma pasta de trabalho no Explorador.`;
}

export function scopeActions({ set, get, deps }: StoreContext): ScopeActions {
  const api = deps.cloudApi;
  return {
    async updateScope(scope) {
      for (let attempt = 1; attempt <= SCOPE_ATTEMPTS; attempt++) {
        try {
          set({ scope: await api.setScope(scope), aviso: null });
          return;
        } catch (err) {
          const message = messageOf(err);
          if (!message.includes(NOT_LINKED) || attempt === SCOPE_ATTEMPTS) {
            set({ error: message });
            return;
          }
        }
        await sleep(SCOPE_RETRY_MS);
      }
    },

    async loadTaskFolder(taskId) {
      let task: Task | undefined = get().tasks.find((t) => t.id === taskId);
      if (!task) task = await api.getTask(taskId).catch(() => undefined);
      const folder = task?.scope_root_path;
      if (!folder) {
        set({ aviso: null });
        return;
      }
      const current = get().scope;
      if (current && sameFolder(folder, current.root_path)) {
        set({ aviso: null, focusPath: folder });
        return;
      }
      const next: Scope = {
        root_path: folder,
        allowed_paths: [],
        autonomy_level: current?.autonomy_level ?? get().autonomy,
      };
      try {
        set({ scope: await api.setScope(next), aviso: null, focusPath: folder });
      } catch {
        await api.clearScope().catch(() => undefined);
        set({ scope: null, aviso: missingFolderNotice(folder) });
      }
    },
  };
}
