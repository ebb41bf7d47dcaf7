// The five newest tasks and analyses of the account, refreshed when the task
// list or the balance moves and every 30 s while some task works.

import { useEffect, useRef, useState } from "react";
import type { RecentTaskRow } from "../api";
import { useAppStore } from "../store";
import { isKnownBusy, taskStatusLabel } from "../taskRules/status";
import { formatDateTime, formatDuration, formatNumber } from "./formats";

const BUSY_REFRESH_MS = 30_000;
const RUNNING_CREDITS_TITLE = "Em curso: inclui o trecho atual, ainda não debitado";

function statusCell(row: RecentTaskRow): { text: string; title: string } {
  if (row.tipo === "conversa") return { text: "Análise", title: "Créditos da Análise neste dia" };
  let label: string;
  try {
    label = taskStatusLabel(row.status);
  } catch {
    label = row.status;
  }
  const text = row.status === "error" || row.status === "partial" ? "Não finalizada" : label;
  return { text, title: label };
}

export function recentRowCells(row: RecentTaskRow) {
  const credits = row.creditos_consumidos > 0;
  return {
    when: formatDateTime(row.created_at),
    time: row.tipo === "conversa" ? "—" : formatDuration(row.wall_clock_seconds),
    credits: credits ? `${row.em_curso ? "≈ " : ""}${formatNumber(row.creditos_consumidos)}` : "—",
    creditsTitle: credits && row.em_curso ? RUNNING_CREDITS_TITLE : undefined,
    status: statusCell(row),
  };
}

export function RecentTasks() {
  const taskKey = useAppStore((s) =>
    s.tasks.map((t) => `${t.id}:${t.status}:${t.updated_at}`).join("|"),
  );
  const anyBusy = useAppStore((s) => s.tasks.some((t) => isKnownBusy(t.status)));
  const submitting = useAppStore((s) => s.busy);
  const saldo = useAppStore((s) => s.saldo);
  const [rows, setRows] = useState<RecentTaskRow[]>([]);
  const loadRecentTasks = useAppStore((s) => s.loadRecentTasks);
  const shown = useRef("[]");

  useEffect(() => {
    let live = true;
    const load = () =>
      loadRecentTasks(5).then(
        (answer) => {
          const text = JSON.stringify(answer);
          if (!live || text === shown.current) return;
          shown.current = text;
          setRows(answer);
        },
        () => undefined,
      );
    void load();
    const timer = anyBusy ? setInterval(load, BUSY_REFRESH_MS) : null;
    return () => {
      live = false;
      if (timer) clearInterval(timer);
    };
  }, [taskKey, anyBusy, submitting, saldo, loadRecentTasks]);

  if (rows.length === 0) return null;
  return (
    <section className="recent-tasks" aria-labelledby="recent-tasks-label">
      <div className="section-label" id="recent-tasks-label">
        Últimas tarefas e análises
      </div>
      <table className="recent-tasks-table">
        <thead>
          <tr>
            <th>Resumo</th>
            <th>Quando</th>
            <th>Tempo</th>
            <th>Créditos</th>
            <th>Status</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const cells = recentRowCells(row);
            return (
              <tr key={`${row.tipo}:${row.id}`}>
                <td className="recent-summary" title={row.descricao}>
                  {row.descricao}
                </td>
                <td>{cells.when}</td>
                <td>{cells.time}</td>
                <td title={cells.creditsTitle}>{cells.credits}</td>
                <td title={cells.status.title}>{cells.status.text}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
