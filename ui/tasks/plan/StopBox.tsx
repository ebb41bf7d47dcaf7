// A task that stopped before finishing: what it delivered, why it stopped,
// and a one-click continuation for the newest stop.

import { useState } from "react";
import type { ChatPart } from "../../core/api";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { stopView } from "./stopRecord";

export interface StopBoxProps {
  part: ChatPart;
  /** Whether the box may offer "Continuar" (the conversation decides). */
  isLast: boolean;
  /** Sends "Continuar." through the panel's send path; a rejection keeps the button. */
  onContinue: () => void | Promise<void>;
}

function Markdown({ text }: { text: string }) {
  return (
    <div className="markdown-body">
      <LazyMarkdown text={text} />
    </div>
  );
}

export function StopBox({ part, isLast, onContinue }: StopBoxProps) {
  const [state, setState] = useState<"idle" | "running" | "done">("idle");
  const view = stopView(part);

  const proceed = async () => {
    setState("running");
    try {
      await onContinue();
      setState("done");
    } catch {
      setState("idle");
    }
  };

  return (
    <section className="stop-box" aria-label="Tarefa pausada">
      <div className="stop-label">
        <i className="codicon codicon-debug-pause" aria-hidden="true" />
        <span>Tarefa pausada</span>
      </div>
      <Markdown text={view.situation} />
      {view.motive !== null && (
        <p className="stop-motive">
          <strong>Motivo:</strong> {view.motive}
        </p>
      )}
      {view.sections.map((section) => (
        <div key={section.title} className="stop-section">
          <h4>
            <i className={`codicon codicon-${section.icon}`} aria-hidden="true" /> {section.title}
          </h4>
          <Markdown text={section.text} />
        </div>
      ))}
      {view.sections.length === 0 && view.fallbackText.trim() !== "" && (
        <Markdown text={view.fallbackText} />
      )}
      {view.numbers !== null && <div className="stop-numbers">{view.numbers}</div>}
      {isLast && state !== "done" && (
        <div className="stop-continue">
          <button
            type="button"
            className="btn"
            disabled={state === "running"}
            onClick={() => void proceed()}
          >
            <i className="codicon codicon-debug-continue" aria-hidden="true" />
            Continuar
          </button>
          <span className="stop-hint">ou escreva abaixo o que ajustar antes de seguir</span>
        </div>
      )}
    </section>
  );
}
