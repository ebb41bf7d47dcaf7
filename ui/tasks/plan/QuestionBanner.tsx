// The amber band at the top of the agent panel while a question waits.

import { QUESTION_BOX_ID } from "./QuestionBox";
import { useAppStore } from "../../core/store";

export function QuestionBanner() {
  const waiting = useAppStore((s) => s.pendingQuestion !== null);
  if (!waiting) return null;
  return (
    <button
      type="button"
      className="question-banner"
      title="Clique para ir até a pergunta"
      onClick={() =>
        document
          .getElementById(QUESTION_BOX_ID)
          ?.scrollIntoView?.({ behavior: "smooth", block: "start" })
      }
    >
      <i className="codicon codicon-warning" aria-hidden="true" />
      <span>O Zavo está esperando sua resposta</span>
    </button>
  );
}
