// The summary card's content: the summary text of a finished task and the
// risk block that tells whether an independent audit is worth its cost.

import type { ChatTurn, Task } from "../../core/api";
import { field, isAgentTurn, lastWhere, objectField, partsOf, textField } from "./parts";

/** The summary the agent gave when it declared the task complete, else its last words. */
export function summaryText(turns: readonly ChatTurn[]): string | null {
  const agentTurns = turns.filter(isAgentTurn);
  for (let i = agentTurns.length - 1; i >= 0; i--) {
    const completion = lastWhere(
      partsOf(agentTurns[i]),
      (part) => part.type === "tool_call" && field(part, "tool_name") === "task_complete",
    );
    const summary = textField(objectField(completion, "params"), "summary");
    if (summary !== null && summary.trim() !== "") return summary;
  }
  const newest = agentTurns.at(-1);
  const last = newest
    ? lastWhere(partsOf(newest), (part) => part.type === "text" || part.type === "parada")
    : undefined;
  if (last?.type !== "text" || typeof last.text !== "string" || last.text.trim() === "") {
    return null;
  }
  return last.text;
}

const LEVEL_WORDS: Record<string, string> = { baixa: "baixo", media: "médio", alta: "alto" };
const AUDIT_ADVISED = new Set(["media", "alta"]);

export function auditEstimate(totalTokens: number | undefined): string | null {
  if (!(typeof totalTokens === "number" && totalTokens > 0)) return null;
  const thousands = Math.max(1, Math.round((totalTokens * 0.4) / 1000));
  return `≈ ${thousands} mil tokens e alguns minutos`;
}

export function riskLines(task: Task): string[] {
  const level = task.criticidade ?? "";
  const word = Object.hasOwn(LEVEL_WORDS, level) ? LEVEL_WORDS[level] : "não classificado";
  const reason = task.criticidade_motivo;
  const lines = [`Risco: ${word}${reason ? ` — ${reason}` : ""}`];
  if (AUDIT_ADVISED.has(level)) {
    const estimate = auditEstimate(task.performance?.total_tokens);
    lines.push(
      "Auditoria independente recomendada.",
      `Auditar: gasta tokens, tempo e créditos de uso${estimate ? ` (${estimate})` : ""}.`,
      `Não auditar: risco ${word} de um erro não detectado seguir no resultado.`,
    );
  } else {
    lines.push("Auditoria independente não recomendada para este risco.");
  }
  lines.push("Em qualquer caso, a revisão final é sua.");
  return lines;
}
