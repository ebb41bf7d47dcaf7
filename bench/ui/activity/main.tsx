// The live activity region and the status-bar task indicator on a real store
// whose event stream the benchmark drives: a task with thousands of events,
// appends timed one by one, a stream of chunks, and the page's timers and DOM
// changes counted while the task stands still.

import "@vscode/codicons/dist/codicon.css";
import "../../../ui/assets/style.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { Task, TaskEvent } from "../../../ui/core/api";
import { AppStoreProvider } from "../../../ui/core/store";
import { createAppStore } from "../../../ui/core/store/createAppStore";
import { LiveActivity } from "../../../ui/tasks/activity/LiveActivity";
import { TaskIndicator } from "../../../ui/tasks/activity/TaskIndicator";

// every timer callback that runs, counted before the page starts any
const fired = { count: 0 };
const realSetTimeout = window.setTimeout.bind(window);
const realSetInterval = window.setInterval.bind(window);
const counted =
  (handler: TimerHandler) =>
  (...args: unknown[]) => {
    fired.count++;
    if (typeof handler === "function") handler(...args);
  };
window.setTimeout = ((handler: TimerHandler, ms?: number, ...args: unknown[]) =>
  realSetTimeout(counted(handler), ms, ...args)) as typeof window.setTimeout;
window.setInterval = ((handler: TimerHandler, ms?: number, ...args: unknown[]) =>
  realSetInterval(counted(handler), ms, ...args)) as typeof window.setInterval;

let emit: (event: TaskEvent) => void = () => undefined;
const store = createAppStore({
  openTaskEventStream(_taskId, onEvent) {
    emit = onEvent;
    return { close() {} };
  },
  restoreInbound: async (text: string) => text,
  mark: () => undefined,
});

const TOOLS = ["file_read", "file_read", "text_search", "doc_read", "file_write", "shell_execute"];
let seq = 0;
const iso = (ms: number) => new Date(ms).toISOString();

function makeEvent(tool: string, at: number, fields: Partial<TaskEvent> = {}): TaskEvent {
  seq++;
  const detail: Record<string, unknown> = { path: `contratos/cliente-${seq}.docx` };
  if (tool === "shell_execute") detail.output = `$ pytest -q\n${seq} passed in 0.42s`;
  return {
    id: String(seq),
    tool_name: tool,
    status: "done",
    verb_human: `Passo ${seq}: ${tool.replace("_", " ")} em contratos/cliente-${seq}.docx`,
    timestamp: iso(at),
    detail,
    ...fields,
  };
}

/** A task history of `count` events: turns, streamed chunks, headlines, context figures and tool calls. */
function history(count: number, now: number): TaskEvent[] {
  const events: TaskEvent[] = [];
  let at = now - count * 200;
  let turn = 0;
  while (events.length < count) {
    turn++;
    events.push(
      makeEvent("__turn__", at, { detail: { turn, max_turns: 500, elapsed_seconds: turn * 4 } }),
    );
    for (let c = 1; c <= 3; c++) {
      events.push(
        makeEvent("__stream__", (at += 50), {
          status: "running",
          detail: { text: "Vou ler os contratos. ".repeat(c), turn, max_turns: 500 },
        }),
      );
    }
    events.push(makeEvent("__manchete__", (at += 50), { detail: { texto: `Etapa ${turn}` } }));
    events.push(makeEvent("__context__", at, { detail: { percentual_ocupado: 40 } }));
    const calls = 1 + (turn % 4);
    for (let c = 0; c < calls; c++) events.push(makeEvent(TOOLS[(turn + c) % 6], (at += 100)));
  }
  return events.slice(0, count);
}

const task = (status: Task["status"]): Task => ({
  id: "t1",
  status,
  description: "Revisar contratos",
  created_at: iso(Date.now()),
  updated_at: iso(Date.now()),
});

const panel = document.getElementById("root")!;
panel.style.cssText =
  "display:flex;flex-direction:column;height:100vh;width:440px;background:var(--side-bar-background);color:var(--editor-foreground);font-family:var(--font-ui)";
const region = document.createElement("div");
region.style.cssText = "flex:1;overflow:auto;padding:0 12px";
const bar = document.createElement("footer");
bar.className = "status-bar";
panel.append(region, bar);
createRoot(region).render(
  <AppStoreProvider store={store}>
    <LiveActivity />
  </AppStoreProvider>,
);
createRoot(bar).render(
  <AppStoreProvider store={store}>
    <TaskIndicator />
  </AppStoreProvider>,
);

let streamed = "";

const bench = {
  /** Shows a running task with `count` events already received: rows drawn and milliseconds. */
  seed(count: number, status: Task["status"] = "running") {
    const events = history(count, Date.now());
    const start = performance.now();
    flushSync(() => {
      store.setState({ activeTaskId: "t1", tasks: [task(status)], events: { t1: events } });
      store.getState().openEvents("t1");
    });
    void region.scrollHeight;
    const ms = performance.now() - start;
    return { rows: region.querySelectorAll(".activity-row").length, ms };
  },
  setStatus(status: Task["status"]) {
    flushSync(() => store.setState({ tasks: [task(status)] }));
  },
  /** Milliseconds of script (store append, render, commit) for one more event, then of layout. */
  appendOne(kind: "tool" | "stream" | "newTool") {
    const tool = kind === "stream" ? "__stream__" : kind === "tool" ? "file_read" : "dir_list";
    const fields: Partial<TaskEvent> =
      kind === "stream"
        ? { status: "running", detail: { text: (streamed += "mais texto "), pensando: false } }
        : { status: "running" };
    const event = makeEvent(tool, Date.now(), fields);
    const start = performance.now();
    flushSync(() => emit(event));
    const scripted = performance.now();
    void region.scrollHeight; // the style and layout the next frame would do
    return [scripted - start, performance.now() - scripted];
  },
  /** Chunks of growing text every `everyMs` for `seconds`; the long tasks seen meanwhile. */
  async streamFor(seconds: number, everyMs: number) {
    const longTasks: number[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push(entry.duration);
    });
    observer.observe({ type: "longtask" });
    const chunks = Math.round((seconds * 1000) / everyMs);
    let sent = 0;
    await new Promise<void>((resolve) => {
      const timer = realSetInterval(() => {
        streamed += "palavra ";
        emit(
          makeEvent("__stream__", Date.now(), {
            status: "running",
            detail: { text: streamed, chars_received: streamed.length, turn: 9, max_turns: 500 },
          }),
        );
        if (++sent >= chunks) {
          clearInterval(timer);
          resolve();
        }
      }, everyMs);
    });
    await new Promise((resolve) => realSetTimeout(resolve, 200));
    observer.disconnect();
    return { sent, longTasks, chars: streamed.length };
  },
  /** Timer callbacks and DOM change batches over `seconds` while nothing new arrives. */
  async quietFor(seconds: number) {
    const changes = { region: 0, bar: 0 };
    const watch = (target: Node, area: keyof typeof changes) => {
      const observer = new MutationObserver(() => changes[area]++);
      observer.observe(target, { subtree: true, childList: true, characterData: true });
      return observer;
    };
    const observers = [watch(region, "region"), watch(bar, "bar")];
    const before = fired.count;
    await new Promise((resolve) => realSetTimeout(resolve, seconds * 1000));
    for (const observer of observers) observer.disconnect();
    return { timers: fired.count - before, ...changes };
  },
  /** Appends one event as the stream would, with the given fields. */
  push(tool: string, fields: Partial<TaskEvent> & { ageSeconds?: number }) {
    const { ageSeconds = 0, ...rest } = fields;
    flushSync(() => emit(makeEvent(tool, Date.now() - ageSeconds * 1000, rest)));
  },
  expandFirstGroups(count: number) {
    const headers = [
      ...region.querySelectorAll<HTMLElement>('[title="Clique para ver cada chamada"]'),
    ];
    for (const header of headers.slice(0, count)) flushSync(() => header.click());
  },
  store,
};

declare global {
  interface Window {
    bench: typeof bench;
  }
}
window.bench = bench;
