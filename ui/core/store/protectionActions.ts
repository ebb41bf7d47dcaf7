// The data-protection control's reads and writes: the computer's switch, the
// folder's level and glossary, and the name model's download with its progress.

import { isChannelActive } from "../api";
import type { ProtectionActions } from "./contract";
import { sleep, type StoreContext } from "./context";

export const NOT_AUTHORISED_REASON = "a pasta não está autorizada neste computador";
export const NO_WORKER_REASON = "o worker local não respondeu";
export const MODEL_INSTALLED_TEXT = "Modelo de nomes instalado.";
export const MODEL_FAILED_TEXT = "Não foi possível baixar o modelo.";
const PROGRESS_POLL_MS = 250;
// What the worker keeps of a glossary; beyond these it would drop entries.
const NAME_MAX_BYTES = 200;
const NAMES_MAX = 5_000;

/** The glossary text as names: trimmed lines, no empty ones, each name once. */
export function glossaryNames(text: string): { nomes: string[]; repetidos: number } {
  const lines = text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const nomes = [...new Set(lines)];
  return { nomes, repetidos: lines.length - nomes.length };
}

/** Why the worker would not keep the list whole, or null. */
function glossaryProblem(nomes: string[]): string | null {
  if (nomes.length > NAMES_MAX) {
    return `O glossário aceita até ${NAMES_MAX.toLocaleString("pt-BR")} nomes. Nada foi salvo.`;
  }
  const encoder = new TextEncoder();
  const long = nomes.find((name) => encoder.encode(name).length > NAME_MAX_BYTES);
  if (long !== undefined) {
    return `O nome “${long.slice(0, 40)}…” é longo demais para o glossário (até ${NAME_MAX_BYTES} caracteres). Nada foi salvo.`;
  }
  return null;
}

/** Stored names first, then the new ones, each once. */
export function mergeGlossary(stored: readonly string[], typed: string): string[] {
  const added = typed
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  return [...new Set([...stored, ...added])];
}

export function protectionActions({ deps }: StoreContext): ProtectionActions {
  const worker = deps.workerApi;
  return {
    async loadProtection(pasta) {
      if (!isChannelActive()) return { estado: "nenhum" };
      try {
        const protecao = await worker.protecaoEstado(pasta);
        if (!protecao.chave_ativa) return { estado: "desligada-no-worker" };
        const [glossario, modelo] = await Promise.all([
          worker.protecaoGlossario(pasta),
          worker.protecaoModelo(),
        ]);
        const nomes = Array.isArray(glossario?.nomes) ? glossario.nomes : [];
        return { estado: "ativa", protecao, glossario: nomes.join("\n"), modelo };
      } catch (err) {
        const status = (err as { status?: number } | null)?.status;
        return {
          estado: "indisponivel",
          motivo: status === 403 ? NOT_AUTHORISED_REASON : NO_WORKER_REASON,
        };
      }
    },

    async switchProtection(ativa) {
      await worker.protecaoDefinirGeral(ativa);
    },

    async setProtectionLevel(pasta, nivel) {
      await worker.protecaoNivel(pasta, nivel);
    },

    async saveGlossary(pasta, texto) {
      const { nomes, repetidos } = glossaryNames(texto);
      const problem = glossaryProblem(nomes);
      if (problem) throw new Error(problem);
      const stored = (await worker.protecaoSalvarGlossario(pasta, nomes)).nomes ?? [];
      const repeatedNote = repetidos > 0 ? " Nomes repetidos ficaram uma vez só." : "";
      return {
        nomes: stored,
        mensagem: `Glossário salvo (${stored.length} nomes).${repeatedNote}`,
      };
    },

    async downloadNameModel(onProgress) {
      // The download request answers only at its end; its progress is asked
      // for beside it until then.
      let ended = false;
      const follow = (async () => {
        while (!ended) {
          await sleep(PROGRESS_POLL_MS);
          if (ended) return;
          try {
            const model = await worker.protecaoModelo();
            if (!ended && model.baixando) {
              onProgress({ recebidos: model.recebidos ?? 0, total: model.total ?? 0 });
            }
          } catch {
            // the download's own answer tells what went wrong
          }
        }
      })();
      try {
        const answer = await worker.protecaoBaixarModelo();
        return answer.disponivel ? MODEL_INSTALLED_TEXT : answer.erro || MODEL_FAILED_TEXT;
      } finally {
        ended = true;
        await follow;
      }
    },

    async protectAgainWithNames(pasta, typedNames, original) {
      const stored = await worker.protecaoGlossario(pasta);
      const all = mergeGlossary(Array.isArray(stored?.nomes) ? stored.nomes : [], typedNames);
      await worker.protecaoSalvarGlossario(pasta, all);
      return (await worker.protecaoProteger(pasta, original)).texto;
    },
  };
}
