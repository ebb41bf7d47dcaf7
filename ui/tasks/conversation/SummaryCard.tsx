// The card above a finished task's conversation: the agent's summary, the
// risk of the result and the offer of an independent audit.

import { useState } from "react";
import type { ChatTurn, Task } from "../../core/api";
import { useAppStore } from "../../core/store";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { isAgentTurn } from "./parts";
import { riskLines, summaryText } from "./summary";
import { activeTaskBusy, listedTask } from "./taskState";

const NO_TURNS: ChatTurn[] = [];

function scrollToTurn(turn: ChatTurn | undefined) {
  if (!turn) return;
  document
    .getElementById(`chat-turn-${turn.id}`)
    ?.scrollIntoView({ behavior: "smooth", block: "start" });
}

function Card({ task, turns, summary }: { task: Task; turns: ChatTurn[]; summary: string }) {
  const auditTask = useAppStore((s) => s.auditTask);
  const [expanded, setExpanded] = useState(true);
  const [auditing, setAuditing] = useState(false);
  const audit = () => {
    setAuditing(true);
    void auditTask(task.id).finally(() => setAuditing(false));
  };
  const [riskHead, ...riskRest] = riskLines(task);
  return (
    <section className="summary-card" aria-label="Resumo">
      <button
        type="button"
        className="summary-toggle"
        aria-expanded={expanded}
        onClick={() => setExpanded((was) => !was)}
      >
        <i
          className={`codicon codicon-chevron-${expanded ? "down" : "right"}`}
          aria-hidden="true"
        />
        Resumo
      </button>
      {expanded && (
        <div className="summary-text markdown-body">
          <LazyMarkdown text={summary} extensions={false} />
        </div>
      )}
      <div className={`summary-risk risk-${task.criticidade ?? "none"}`}>
        <strong>{riskHead}</strong>
        {riskRest.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </div>
      {expanded && (
        <div className="summary-audit">
          <button type="button" className="btn" disabled={auditing} onClick={audit}>
            {auditing ? "Auditoria em andamento…" : "Auditar agora"}
          </button>
          <p className="summary-hint">
            Você pode pedir a auditoria a qualquer momento, inclusive depois de continuar a
            conversa.
          </p>
        </div>
      )}
      <button
        type="button"
        className="link-button"
        onClick={() => scrollToTurn(turns.filter(isAgentTurn).at(-1))}
      >
        ver conversa completa
      </button>
    </section>
  );
}

export function SummaryCard() {
  const task = useAppStore(listedTask);
  const turns = useAppStore((s) => (s.activeTaskId && s.chatTurns[s.activeTaskId]) || NO_TURNS);
  const busy = useAppStore(activeTaskBusy);
  if (!task || task.status !== "done" || busy || turns.length === 0) return null;
  const summary = summaryText(turns);
  if (summary === null) return null;
  // a new card for each task: expansion and the audit mark belong to one task
  return <Card key={task.id} task={task} turns={turns} summary={summary} />;
}

export function NoticeBanner() {
  const aviso = useAppStore((s) => s.aviso);
  const setNotice = useAppStore((s) => s.setNotice);
  if (!aviso) return null;
  return (
    <div className="notice-banner" role="status">
      <i className="codicon codicon-info" aria-hidden="true" />
      <span>{aviso}</span>
      <button
        type="button"
        className="icon-button"
        aria-label="Fechar aviso"
        title="Fechar aviso"
        onClick={() => setNotice(null)}
      >
        <i className="codicon codicon-close" aria-hidden="true" />
      </button>
    </div>
  );
}
