// What the explorer needs from outside the page: the folder picker (falling
// back to a typed path outside the desktop host), reveal and the clipboard.

import { revealInFolder } from "../viewer/reveal";

export const PROMPT_TEXT = "Caminho da pasta de trabalho (dev, sem diálogo nativo):";

export interface ExplorerHost {
  pickFolder(): Promise<string | null>;
  reveal(path: string): Promise<void>;
  copyText(text: string): Promise<void>;
}

async function pickFolder(): Promise<string | null> {
  let chosen: unknown;
  try {
    const { openDialog } = await import("../../core/host/dialog");
    chosen = await openDialog({ directory: true });
  } catch {
    chosen = window.prompt(PROMPT_TEXT);
  }
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

export const defaultHost: ExplorerHost = {
  pickFolder,
  reveal: revealInFolder,
  copyText: (text) => navigator.clipboard.writeText(text),
};
