// The question-mark button that explains the colours of the history.

import { useRef, useState } from "react";
import { useCloseOnOutsidePress } from "../../core/workbench/useCloseOnOutsidePress";
import { taskStatusLabel, type TaskStatus } from "../../core/taskRules/status";
import { StatusDot, VERDICTS, VerdictBadge } from "./badges";

const LEGEND_STATUSES: TaskStatus[] = [
  "done",
  "running",
  "awaiting_confirmation",
  "paused",
  "error",
  "cancelled",
  "background_job",
  "partial",
];

export function ColorLegend() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);

  useCloseOnOutsidePress(box, open, setOpen);

  return (
    <span className="color-legend" ref={box}>
      <button
        type="button"
        className="icon-button"
        title="O que cada cor significa"
        aria-label="Legenda de cores"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <i className="codicon codicon-question" aria-hidden="true" />
      </button>
      {open && (
        <div className="color-legend-popup" role="tooltip">
          <div className="legend-heading">Status da tarefa</div>
          <ul>
            {LEGEND_STATUSES.map((status) => (
              <li key={status}>
                <StatusDot status={status} />
                {taskStatusLabel(status)}
              </li>
            ))}
          </ul>
          <div className="legend-heading">Veredito do crítico (quando houve auditoria)</div>
          <ul>
            {VERDICTS.map((verdict) => (
              <li key={verdict.value}>
                <VerdictBadge verdict={verdict.value} />
                {verdict.label}
              </li>
            ))}
          </ul>
        </div>
      )}
    </span>
  );
}
