// Exposes client-core modules to the browser tests and the benchmark, built
// against the runner's throw-away services.

import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { openTaskEventStream, setSessionToken, type TaskEvent } from "../../core/api";
import { heartbeat, snapshot } from "../../core/diagnostics/freezeTrap";
import { createAppStore } from "../../core/store/createAppStore";
import { useStore } from "zustand";

const store = createAppStore();
let renders = 0;

function TaskCount() {
  const tasks = useStore(store, (s) => s.tasks);
  renders++;
  return createElement("p", { id: "task-count" }, String(tasks.length));
}

const harness = {
  setSessionToken,
  /** Opens a stream and records what reaches the two callbacks. */
  openStream(taskId: string) {
    const seen = { events: [] as TaskEvent[], closed: 0 };
    const handle = openTaskEventStream(
      taskId,
      (event) => seen.events.push(event),
      () => seen.closed++,
    );
    return { seen, close: () => handle.close() };
  },
  snapshot,
  heartbeat,
  mountTaskCount() {
    createRoot(document.getElementById("root")!).render(createElement(TaskCount));
  },
  renders: () => renders,
  refreshTasks: () => store.getState().refreshTasks(),
};

declare global {
  interface Window {
    harness: typeof harness;
  }
}
window.harness = harness;
