// Texts of the status bar that are computed from service data.

import type { ServiceStatus, TaskEvent, TaskPerformance } from "../api";
import { EventMarker } from "../taskRules/protocol";
import { cacheShare, formatNumber, formatTokenTotal } from "./formats";

export function serviceLine(status: ServiceStatus | null): string {
  if (!status) return "Servidor offline";
  if (status.modo_pacote) {
    const mode =
      status.pacote_modo === "expert"
        ? "Expert"
        : status.pacote_modo === "normal"
          ? "Normal"
          : "equipe não definida";
    return `Zavo · ${mode}`;
  }
  const provider = status.executor_provider || status.provider;
  const model = status.executor_model || status.model;
  return `${provider === "ollama" ? "Local" : "Nuvem"} · ${model || "nenhum perfil ativo"}`;
}

export interface ContextMeter {
  percent: number;
  color: string;
  title: string;
}

const figure = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) ? formatNumber(value) : "?";

/** The newest context-use event of a task, as the meter draws it. */
export function contextMeter(events: TaskEvent[] | undefined): ContextMeter | null {
  const newest = events
    ?.slice()
    .reverse()
    .find((e) => e.tool_name === EventMarker.context);
  const detail = newest?.detail;
  const raw = detail?.percentual_ocupado;
  if (typeof raw !== "number" || !Number.isFinite(raw)) return null;
  const percent = Math.min(100, Math.max(0, raw));
  const color = percent >= 90 ? "#f14c4c" : percent >= 70 ? "#e2b93d" : "var(--link, #4daafc)";
  const shown = Math.round(percent);
  return {
    percent,
    color,
    title: `Contexto ocupado: ~${figure(detail?.tokens_estimados_atuais)} / ${figure(detail?.teto_efetivo)} tokens (${shown}%)`,
  };
}

export function tokenCount(performance: TaskPerformance | null | undefined): string | null {
  const total = performance?.total_tokens;
  if (!total) return null;
  const share = cacheShare(performance.cache_hit_tokens, performance.cache_miss_tokens);
  return `${formatTokenTotal(total)} tokens${share === null ? "" : ` · ${share}% cache`}`;
}
