// Status dots and the critic's verdict badges, as the history and its legend
// show them.

import { TASK_STATUSES, taskStatusLabel } from "../../core/taskRules/status";

export function StatusDot({ status }: { status: string }) {
  const known = (TASK_STATUSES as string[]).includes(status);
  return (
    <span
      className={`status-dot ${status}`}
      title={known ? taskStatusLabel(status) : status}
      aria-hidden="true"
    />
  );
}

export const VERDICTS = [
  { value: "aprovado", symbol: "✓", color: "#89d185", label: "Aprovado" },
  {
    value: "aprovado_com_ressalvas",
    symbol: "▲",
    color: "#cca700",
    label: "Aprovado com ressalvas",
  },
  { value: "reprovado", symbol: "✕", color: "#f14c4c", label: "Reprovado" },
] as const;

export function VerdictBadge({ verdict }: { verdict: string | null | undefined }) {
  const info = VERDICTS.find((v) => v.value === verdict);
  if (!info) return null;
  return (
    <span className="verdict-badge" style={{ color: info.color }} title={info.label}>
      {info.symbol}
    </span>
  );
}
