// The status-bar alert for questions that other tasks wait on; a click opens
// the first such task, whose question then comes up in the conversation.

import type { StagedChange } from "../../core/api";
import { useAppStore, useAppStoreApi } from "../../core/store";

/** Pending questions of known tasks other than the active one, in list order. */
export function otherTasksQuestions(
  staged: readonly StagedChange[],
  activeTaskId: string | null,
): StagedChange[] {
  return staged.filter(
    (c) =>
      c.type === "question" && c.status === "pending" && !!c.task_id && c.task_id !== activeTaskId,
  );
}

export function questionAlertText(count: number): string {
  return count === 1 ? "1 pergunta aguardando" : `${count} perguntas aguardando`;
}

export function QuestionAlert() {
  const store = useAppStoreApi();
  const staged = useAppStore((s) => s.staged);
  const active = useAppStore((s) => s.activeTaskId);
  const waiting = otherTasksQuestions(staged, active);
  if (waiting.length === 0) return null;
  const first = waiting[0].task_id as string;
  return (
    <button
      type="button"
      className="status-item status-button question-alert"
      title="Outra tarefa está esperando você responder uma pergunta — clique para abri-la"
      onClick={() => store.getState().resumeSession(first)}
    >
      <i className="codicon codicon-comment-discussion" aria-hidden="true" />{" "}
      {questionAlertText(waiting.length)}
    </button>
  );
}
