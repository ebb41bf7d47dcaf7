// What the workbench tells a screen reader when something changes out of
// sight: the active task's status and a new change waiting for approval.
// (Errors have their own alert lines where they show.) Pure, so the texts are
// tested without a page.

import type { StagedChange, Task } from "../api";
import { taskStatusLabel } from "../taskRules/status";
import { toolLabel } from "../taskRules/toolLabels";

export interface AnnounceInput {
  activeTask: Pick<Task, "id" | "status"> | null;
  staged: readonly StagedChange[];
}

const waitingChanges = (staged: readonly StagedChange[]) =>
  staged.filter((c) => c.status === "pending" && c.type !== "question");

/** The sentence to announce between two states, or null when nothing worth saying changed. */
export function announcement(before: AnnounceInput, after: AnnounceInput): string | null {
  const parts: string[] = [];
  const { activeTask } = after;
  if (
    activeTask &&
    before.activeTask?.id === activeTask.id &&
    before.activeTask.status !== activeTask.status
  ) {
    parts.push(`Tarefa: ${taskStatusLabel(activeTask.status)}.`);
  }
  const seen = new Set(waitingChanges(before.staged).map((c) => c.id));
  const waiting = waitingChanges(after.staged);
  const fresh = waiting.filter((c) => !seen.has(c.id));
  if (fresh.length > 0) {
    const what = fresh.length === 1 ? toolLabel(fresh[0].tool_name) : `${fresh.length} mudanças`;
    parts.push(`Nova mudança aguardando aprovação: ${what}. ${waiting.length} aguardando.`);
  }
  return parts.length > 0 ? parts.join(" ") : null;
}
