// What the panel needs to know about the active task: its listed record, its
// latest status event and whether it still counts as working.

import type { Task, TaskEvent } from "../../core/api";
import { isKnownBusy } from "../../core/taskRules/status";

const STATUS_EVENT = new Set(["running", "awaiting_confirmation", "done", "error", "cancelled"]);
const WORKING_EVENT = new Set(["running", "awaiting_confirmation"]);
/** Statuses in which a new message continues the task while it works. */
const WRITABLE_WHILE_BUSY = new Set(["running", "background_job"]);

export function latestStatusEvent(events: readonly TaskEvent[] | undefined): TaskEvent | null {
  if (!events) return null;
  for (let i = events.length - 1; i >= 0; i--) {
    if (STATUS_EVENT.has(events[i].status)) return events[i];
  }
  return null;
}

export interface ActiveTaskFacts {
  activeTaskId: string | null;
  tasks: readonly Task[];
  events: Record<string, TaskEvent[]>;
  busy: boolean;
}

export function listedTask(facts: ActiveTaskFacts): Task | null {
  const id = facts.activeTaskId;
  return id === null ? null : (facts.tasks.find((task) => task.id === id) ?? null);
}

/**
 * A listed task works while its status is a busy one; a task not listed yet
 * (just created) works while the creation runs or its stream says so.
 */
export function activeTaskBusy(facts: ActiveTaskFacts): boolean {
  const id = facts.activeTaskId;
  if (id === null) return false;
  const task = listedTask(facts);
  if (task) return isKnownBusy(task.status);
  if (facts.busy) return true;
  const latest = latestStatusEvent(facts.events[id]);
  return latest !== null && WORKING_EVENT.has(latest.status);
}

/** A running task takes more words; one that waits, pauses or starts does not. */
export function composerDisabled(facts: ActiveTaskFacts): boolean {
  if (facts.busy) return true;
  if (!activeTaskBusy(facts)) return false;
  const status = listedTask(facts)?.status;
  return status === undefined || !WRITABLE_WHILE_BUSY.has(status);
}
