// The agent panel's mode survives restarts; only the stored word "conversa"
// chooses analysis.

import { readStorage, writeStorage } from "../../core/storage";

export type PanelMode = "tarefa" | "conversa";

const KEY = "zavo:modoChat";

export function storedPanelMode(): PanelMode {
  return readStorage(KEY) === "conversa" ? "conversa" : "tarefa";
}

export function storePanelMode(mode: PanelMode): void {
  writeStorage(KEY, mode);
}
