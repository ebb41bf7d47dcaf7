// The banner at the end of a finished task's conversation: which variant,
// which words, and whether it offers to change the model profile.

import type { Task, TaskEvent } from "../../core/api";
import { TASK_STATUSES, isTaskTerminal } from "../../core/taskRules/status";
import { textField } from "./parts";

export interface ResultBannerModel {
  status: string;
  unverified: boolean;
  icon: string;
  text: string;
  switchProfile: boolean;
}

const PROFILE_ERRORS = new Set(["auth_or_credit", "connection"]);

/** Outside package mode the account's own profile may be the cause of these errors. */
export function offersProfileSwitch(modoPacote: boolean | null, errorKind: unknown): boolean {
  return modoPacote === false && typeof errorKind === "string" && PROFILE_ERRORS.has(errorKind);
}

function doneText(task: Task): string {
  const perf = task.performance;
  if (!perf) return "Tarefa concluída";
  const turns = perf.total_turns ?? 0;
  let text = `Tarefa concluída — ${turns} turno${turns === 1 ? "" : "s"}`;
  const hits = perf.cache_hit_tokens ?? 0;
  const misses = perf.cache_miss_tokens ?? 0;
  if (hits > 0 || misses > 0) {
    text += ` · ${Math.round((hits / Math.max(1, hits + misses)) * 100)}% cache-hit`;
  }
  return text;
}

export function resultBanner(
  task: Task | null,
  hasTurns: boolean,
  busy: boolean,
  latest: TaskEvent | null,
  modoPacote: boolean | null,
): ResultBannerModel | null {
  if (!task || !hasTurns || busy) return null;
  const status = task.status;
  if (!TASK_STATUSES.includes(status) || !isTaskTerminal(status)) return null;
  const detail = latest?.detail ?? {};
  const base = { status, unverified: false, switchProfile: false };
  if (status === "done") {
    const criticRejected = detail.critic_approved === false;
    if (criticRejected || detail.completion_verified === false) {
      const why = criticRejected
        ? "o crítico independente não aprovou a auditoria"
        : "a conclusão não foi confirmada com evidência";
      return {
        ...base,
        unverified: true,
        icon: "warning",
        text: `Resultado NÃO verificado — ${why}`,
      };
    }
    return { ...base, icon: "check", text: doneText(task) };
  }
  if (status === "cancelled") return { ...base, icon: "circle-slash", text: "Tarefa cancelada" };
  const verb = latest?.verb_human ?? "";
  if (textField(detail, "reason") === "backend_error") {
    return {
      ...base,
      icon: "error",
      text: verb,
      switchProfile: offersProfileSwitch(modoPacote, detail.error_kind),
    };
  }
  return {
    ...base,
    icon: "error",
    text: verb ? `A tarefa terminou com erro — ${verb}` : "A tarefa terminou com erro",
  };
}
