// The update modal's state: checks, the user's choices and the download and
// install of a found update through the host's updater.

import type { UpdateActions, UpdatePrompt, UpdateState } from "./contract";
import { messageOf, type StoreContext } from "./context";

export function updateState(): UpdateState {
  return {
    updatePrompt: {
      update: null,
      dismissed: false,
      phase: "pergunta",
      received: 0,
      total: null,
      error: null,
    },
  };
}

export function updateActions({ set, get, deps }: StoreContext): UpdateActions {
  const patch = (partial: Partial<UpdatePrompt>) =>
    set({ updatePrompt: { ...get().updatePrompt, ...partial } });
  const working = () => ["baixando", "instalando"].includes(get().updatePrompt.phase);

  return {
    async checkForUpdate() {
      let found;
      try {
        found = await deps.updater.check();
      } catch {
        return; // the next check is hours away; nobody is told
      }
      if (!found) return;
      const previous = get().updatePrompt.update;
      if (working()) {
        // The update under way stays; the newer find waits for the next check.
        void found.close().catch(() => undefined);
        return;
      }
      if (previous) void previous.close().catch(() => undefined);
      patch({ update: found, dismissed: false });
    },

    dismissUpdate: () => patch({ dismissed: true }),

    async startUpdate() {
      const update = get().updatePrompt.update;
      if (!update || working()) return;
      patch({ phase: "baixando", error: null, received: 0 });
      try {
        await update.download((event) => {
          if (event.event === "Started") patch({ total: event.data.contentLength ?? null });
          else if (event.event === "Progress") {
            patch({ received: get().updatePrompt.received + event.data.chunkLength });
          }
        });
        patch({ phase: "instalando" });
        // Installing ends the program without the window's exit path, which
        // would stop the worker: stop it now, whatever the answer.
        await deps.updater.stopWorker().catch(() => undefined);
        await update.install();
      } catch (err) {
        patch({ phase: "erro", error: messageOf(err) });
      }
    },
  };
}
