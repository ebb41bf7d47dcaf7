// The question the active task waits on: its text, the offered answers and a
// free-text answer.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { useAppStore, useAppStoreApi, type PendingQuestion } from "../../core/store";

/** The element the banner scrolls to (the conversation brings it up by itself). */
export const QUESTION_BOX_ID = "pergunta-pendente";

export function QuestionBox() {
  const question = useAppStore((s) => s.pendingQuestion);
  // a new question starts with an empty field
  return question ? <QuestionCard key={question.change_id} question={question} /> : null;
}

function QuestionCard({ question }: { question: PendingQuestion }) {
  const store = useAppStoreApi();
  const busy = useAppStore((s) => s.busy);
  const [draft, setDraft] = useState("");
  const [answering, setAnswering] = useState(false);
  const [picked, setPicked] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  // an option copied into the field is selected, ready to be adjusted
  useEffect(() => {
    if (picked === 0) return;
    field.current?.focus();
    field.current?.select();
  }, [picked]);

  const disabled = busy || answering;

  const answer = async (choice: string) => {
    setAnswering(true);
    try {
      await store.getState().answerQuestion(choice);
    } finally {
      setAnswering(false);
    }
  };
  const sendDraft = () => {
    const text = draft.trim();
    if (text === "" || disabled) return;
    setDraft("");
    void answer(text);
  };
  const pick = (option: string) => {
    if (!question.allow_free_text) {
      void answer(option);
      return;
    }
    setDraft(option);
    setPicked((n) => n + 1);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    sendDraft();
  };

  return (
    <section id={QUESTION_BOX_ID} className="question-box" aria-label="Pergunta do Zavo">
      <div className="question-label">
        <i className="codicon codicon-warning" aria-hidden="true" />
        <span>O Zavo parou e está esperando sua resposta</span>
      </div>
      <div className="question-text">
        <div className="markdown-body">
          <LazyMarkdown text={question.question} />
        </div>
      </div>
      {question.options.length > 0 && (
        <div className="question-options">
          {question.options.map((option, index) => (
            <button
              key={`${index}:${option}`}
              type="button"
              className="btn secondary question-option"
              disabled={disabled}
              onClick={() => pick(option)}
            >
              {option}
            </button>
          ))}
        </div>
      )}
      {question.allow_free_text && (
        <div className="question-free">
          <input
            ref={field}
            className="chat-input"
            placeholder="Resposta livre…"
            aria-label="Resposta livre"
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onKey}
          />
          <button
            type="button"
            className="btn"
            title="Enviar resposta"
            aria-label="Enviar resposta"
            disabled={disabled}
            onClick={sendDraft}
          >
            <i className="codicon codicon-send" aria-hidden="true" />
          </button>
        </div>
      )}
    </section>
  );
}
