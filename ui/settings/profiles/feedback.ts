// The words shown beside a test or a discovery, from the service's answer.

import type { ModelDiscovery, ProfileTestResult } from "../../core/store";

/** A test in flight, or its outcome. */
export type TestState = "testing" | ProfileTestResult;

export function testOutcome(result: ProfileTestResult): { ok: boolean; text: string } {
  if (result.ok) return { ok: true, text: `respondeu: "${result.response}"` };
  return { ok: false, text: result.error || "falhou" };
}

/** The discovery line under the model field; null when it listed models. */
export function discoveryMessage(discovery: ModelDiscovery, ollama: boolean): string | null {
  if (discovery.error) {
    const where = ollama ? "o Ollama" : "a API";
    const hint = ollama ? " — confira se o Ollama está instalado e rodando nesta máquina." : "";
    return `Não foi possível consultar ${where}: ${discovery.error}${hint}`;
  }
  if (discovery.models.length > 0) return null;
  return ollama
    ? "Nenhum modelo instalado no Ollama desta máquina (confira com 'ollama list' num terminal, ou baixe um com 'ollama pull')."
    : "A API não devolveu nenhum modelo — digite o nome à mão.";
}
