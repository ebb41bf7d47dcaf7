// The live event stream of one task (server-sent events).

import { cloudBaseUrl } from "../config";
import { getSessionToken } from "./session";
import type { TaskEvent } from "./types";

export interface EventStreamHandle {
  close(): void;
}

export function taskEventsUrl(taskId: string): string {
  const token = getSessionToken();
  const query = token ? `?token=${encodeURIComponent(token)}` : "";
  return `${cloudBaseUrl}/api/tasks/${taskId}/events${query}`;
}

// A run ends with one status event of its own; a cancelled or partial run
// ends the stream just as a done or failed one does, and waiting for more
// would reconnect to a stream that has nothing left.
const FINAL_STATUSES = new Set(["done", "error", "cancelled", "partial"]);

export function isFinishingEvent(event: TaskEvent): boolean {
  return !event.tool_name && FINAL_STATUSES.has(event.status);
}

/**
 * Errors before the task's final event are left to EventSource's own
 * reconnection; an error after it is the server closing the finished stream.
 */
export function openTaskEventStream(
  taskId: string,
  onEvent: (event: TaskEvent) => void,
  onClosed: () => void,
): EventStreamHandle {
  const source = new EventSource(taskEventsUrl(taskId));
  let finished = false;
  let closed = false;
  source.addEventListener("task_event", (message) => {
    let event: TaskEvent;
    try {
      event = JSON.parse((message as MessageEvent<string>).data) as TaskEvent;
    } catch {
      return;
    }
    if (event === null || typeof event !== "object") return;
    // views key their rows by it; the service numbers each event of the stream
    const streamId = (message as MessageEvent<string>).lastEventId;
    if (event.id === undefined && streamId) event.id = streamId;
    if (isFinishingEvent(event)) finished = true;
    onEvent(event);
  });
  source.addEventListener("error", () => {
    if (!finished || closed) return;
    closed = true;
    source.close();
    onClosed();
  });
  return {
    close() {
      closed = true;
      source.close();
    },
  };
}
