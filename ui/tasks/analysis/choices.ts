// The analysis choices that survive restarts: model grade, reasoning level
// and the internet-search switch. Storage failures fall back to the defaults.

import { readStorage, writeStorage } from "../../core/storage";

export const MODE_KEY = "zavo:conversaModo";
export const REASONING_KEY = "zavo:conversaRaciocinio";
export const SEARCH_KEY = "zavo.conversa.pesquisa";

export type Reasoning = "rapido" | "normal" | "cuidadoso";

export const REASONING_LEVELS: readonly { value: Reasoning; label: string; title: string }[] = [
  {
    value: "rapido",
    label: "Mais rápido",
    title: "Responde sem raciocinar antes — mais rápido e mais barato",
  },
  { value: "normal", label: "Normal", title: "Usa o ajuste padrão do modelo" },
  {
    value: "cuidadoso",
    label: "Mais cuidadoso",
    title: "Raciocina antes de responder — mais lento e gasta mais créditos",
  },
];

export function storedReasoning(): Reasoning {
  const stored = readStorage(REASONING_KEY);
  return REASONING_LEVELS.some((level) => level.value === stored)
    ? (stored as Reasoning)
    : "normal";
}

export function storeReasoning(value: Reasoning): void {
  writeStorage(REASONING_KEY, value);
}

export function storedSearch(): boolean {
  return readStorage(SEARCH_KEY) === "1";
}

export function storeSearch(on: boolean): void {
  writeStorage(SEARCH_KEY, on ? "1" : "0");
}

/** The stored mode while the service still offers it, else the service's default. */
export function chosenMode(offered: readonly string[], fallback: string | null): string | null {
  const stored = readStorage(MODE_KEY);
  return stored !== null && offered.includes(stored) ? stored : fallback;
}

export function storeMode(mode: string): void {
  writeStorage(MODE_KEY, mode);
}

export function modeLabel(mode: string): { label: string; title: string } {
  return mode === "expert"
    ? { label: "Expert", title: "Expert: modelo mais capaz, gasta mais créditos" }
    : { label: "Normal", title: "Normal: rápido e econômico" };
}
