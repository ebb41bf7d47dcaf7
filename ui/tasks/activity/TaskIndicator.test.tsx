import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Task, TaskEvent } from "../../core/api";
import { AppStoreProvider } from "../../core/store";
import { createAppStore } from "../../core/store/createAppStore";
import { TaskIndicator } from "./TaskIndicator";

const T0 = Date.parse("2026-03-05T10:00:00.000Z");
const stamp = (seconds: number) => new Date(T0 + seconds * 1000).toISOString();
const task = (status: Task["status"]): Task => ({
  id: "t1",
  status,
  description: "d",
  created_at: stamp(0),
  updated_at: stamp(0),
});
const turn = (detail: Record<string, unknown>, at = 0): TaskEvent => ({
  tool_name: "__turn__",
  status: "running",
  verb_human: "Turno 3",
  timestamp: stamp(at),
  detail: { turn: 3, max_turns: 10, ...detail },
});
const searching: TaskEvent = {
  tool_name: "text_search",
  status: "running",
  verb_human: "Buscando “prazo” nos contratos",
  timestamp: stamp(0),
};

function mount(tasks: Task[], events: TaskEvent[] | undefined, active: string | null = "t1") {
  const store = createAppStore();
  store.setState({ activeTaskId: active, tasks, events: events ? { t1: events } : {} });
  return render(
    <AppStoreProvider store={store}>
      <TaskIndicator />
    </AppStoreProvider>,
  );
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("status-bar task indicator", () => {
  it.each([
    {
      name: "a running task with a turn",
      tasks: [task("running")],
      events: [turn({ elapsed_seconds: 100 }, -20), searching],
      text: "Buscando texto · turno 3/10 · 120s",
      title: "Buscando “prazo” nos contratos · turno 3/10",
      classes: "working",
      icon: null,
    },
    {
      name: "a partial task without a turn nor a said step",
      tasks: [task("partial")],
      events: [{ tool_name: "", status: "partial" }],
      text: "Avaliando o próximo passo · 0s",
      title: "Rodando",
      classes: "working",
      icon: null,
    },
    {
      name: "an unlisted task takes its newest event's status",
      tasks: [],
      events: [{ tool_name: "ask_user", status: "awaiting_confirmation" }],
      text: "Esperando você",
      title: "A tarefa está parada esperando uma resposta/aprovação sua",
      classes: "waiting",
      icon: "question",
    },
    {
      name: "an error",
      tasks: [task("error")],
      events: [{ tool_name: "", status: "error", verb_human: "Falha do modelo" }],
      text: "Erro na tarefa",
      title: "Falha do modelo",
      classes: "error",
      icon: "error",
    },
    {
      name: "a paused task",
      tasks: [task("paused")],
      events: [],
      text: "Pausada",
      title: "Você pausou esta tarefa",
      classes: "paused",
      icon: "debug-pause",
    },
  ])("$name", ({ tasks, events, text, title, classes, icon }) => {
    vi.useFakeTimers({ now: T0 });
    const { container } = mount(tasks, events);
    const item = container.querySelector(".task-indicator")!;
    expect(item.textContent).toBe(text);
    expect(item.getAttribute("title")).toBe(title);
    expect(item.className).toBe(`status-item task-indicator ${classes}`);
    expect(item.querySelector(".codicon")?.className ?? null).toBe(
      icon && `codicon codicon-${icon}`,
    );
  });

  it.each([
    ["no active task", [task("running")], [searching], null],
    ["a done task", [task("done")], [searching], "t1"],
    ["a cancelled task", [task("cancelled")], [searching], "t1"],
    ["an unlisted task without events", [], undefined, "t1"],
  ])("%s shows nothing", (_, tasks, events, active) => {
    const { container } = mount(tasks, events, active);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [81, true],
    [79, false],
  ])("at %i %% of the time budget the time is amber: %s", (spent, amber) => {
    vi.useFakeTimers({ now: T0 });
    const { container } = mount(
      [task("running")],
      [turn({ elapsed_seconds: spent - 10, max_task_seconds: 100 }, -10)],
    );
    const item = container.querySelector(".task-indicator")!;
    expect(item.textContent).toBe(`Pensando · turno 3/10 · ${spent}s`);
    expect(item.classList.contains("amber")).toBe(amber);
  });

  it("keeps the running time current only while the task is pending or running", () => {
    vi.useFakeTimers({ now: T0 });
    const events = [turn({ elapsed_seconds: 7 })];
    const running = mount([task("running")], events).container;
    for (let i = 0; i < 30; i++) act(() => vi.advanceTimersByTime(100));
    expect(running.textContent).toBe("Pensando · turno 3/10 · 10s");
    cleanup();
    for (const status of ["background_job", "awaiting_confirmation", "paused", "error"] as const) {
      const { container } = mount([task(status)], events);
      const shown = container.textContent;
      expect(vi.getTimerCount()).toBe(0);
      act(() => vi.advanceTimersByTime(5_000));
      expect(container.textContent).toBe(shown);
      cleanup();
    }
  });
});
