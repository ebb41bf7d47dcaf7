import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Task, TaskEvent } from "../../core/api";
import { AppStoreProvider } from "../../core/store";
import { createAppStore } from "../../core/store/createAppStore";
import { startHarness, type Harness } from "../../core/store/testHarness";
import * as formats from "../../core/workbench/formats";
import { activityView } from "./activityModel";
import { LiveActivity } from "./LiveActivity";

// counts row renders: every row shows its clock time once per render
vi.mock("../../core/workbench/formats", async (original) => {
  const real = await original<typeof import("../../core/workbench/formats")>();
  return { ...real, formatClock: vi.fn(real.formatClock) };
});

const T0 = Date.parse("2026-03-05T10:00:00.000Z");
const stamp = (seconds: number) => new Date(T0 + seconds * 1000).toISOString();
let seq = 0;
const ev = (tool: string, fields: Partial<TaskEvent> = {}): TaskEvent => ({
  id: `e${++seq}`,
  tool_name: tool,
  status: "done",
  verb_human: `passo ${seq}`,
  timestamp: stamp(0),
  ...fields,
});
const task = (status: Task["status"]): Task => ({
  id: "t1",
  status,
  description: "d",
  created_at: stamp(0),
  updated_at: stamp(0),
});

function mount(events: TaskEvent[], status: Task["status"] = "running") {
  const store = createAppStore();
  store.setState({ activeTaskId: "t1", tasks: [task(status)], events: { t1: events } });
  const view = render(
    <AppStoreProvider store={store}>
      <LiveActivity />
    </AppStoreProvider>,
  );
  const append = (...more: TaskEvent[]) =>
    act(() => {
      const state = store.getState();
      store.setState({ events: { t1: [...state.events.t1, ...more] } });
    });
  return { store, ...view, append };
}

const list = (container: HTMLElement) => container.querySelector(".activity-list") as HTMLElement;
const rows = (container: HTMLElement) =>
  [...list(container).children].map((row) => row.querySelector(".activity-row")!);
const spinners = (el: Element) => el.querySelectorAll(".spinner-ring").length;
// the clock moves in small steps so that the views' timers chain as in a browser
const stepSeconds = (n: number) => {
  for (let i = 0; i < n * 10; i++) act(() => vi.advanceTimersByTime(100));
};

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.mocked(formats.formatClock).mockClear();
});

describe("live activity rows", () => {
  it("groups read, read, write, read into three rows; only the last is active", () => {
    const running = { status: "running" };
    const { container } = mount([
      ev("file_read", running),
      ev("file_read", running),
      ev("file_write", running),
      ev("file_read", running),
    ]);
    const [group, write, read] = rows(container);
    expect(rows(container)).toHaveLength(3);
    expect(group.textContent).toContain("Lendo arquivo × 2");
    expect(group.getAttribute("title")).toBe("Clique para ver cada chamada");
    expect(write.textContent).toContain("passo");
    expect(write.getAttribute("title")).toBe("Clique para o detalhe técnico");
    expect([group, write, read].map(spinners)).toEqual([0, 0, 1]);
    // not live: a running step shows the check icon
    expect(group.querySelector(".codicon-check")).not.toBeNull();
    expect(screen.getByText("Executando…")).toBeTruthy();
  });

  it.each([
    ["__critic_gate__", "running", false],
    ["file_read", "running", true],
    ["file_read", "error", false],
  ])("a %s step that is %s and last shows a spinner and its time: %s", (tool, status, live) => {
    vi.useFakeTimers({ now: T0 + 125_000 });
    const { container } = mount([ev(tool, { status })]);
    const row = rows(container)[0];
    expect(spinners(row)).toBe(live ? 1 : 0);
    expect(row.textContent?.includes("(2min 05s)")).toBe(live);
    stepSeconds(1);
    expect(row.textContent?.includes("(2min 06s)")).toBe(live);
  });

  it("a live group header shows the newest call's time and the span of its calls", () => {
    vi.useFakeTimers({ now: T0 + 59_900 });
    const { container } = mount([
      ev("dir_list", { timestamp: stamp(-600) }),
      ev("dir_list", { status: "running", timestamp: stamp(0) }),
    ]);
    const header = rows(container)[0];
    expect(header.textContent).toContain("Listando pasta × 2 (59s)");
    const span = `${formats.formatClock(stamp(-600))}–${formats.formatClock(stamp(0))}`;
    expect(header.querySelector(".activity-clock")?.textContent).toBe(span);
  });

  it.each([
    ["empty output", { output: "" }, null],
    ["no output", { command: "ls" }, null],
    ["output", { output: "linha 1\nlinha 2" }, "linha 1\nlinha 2"],
  ])("a shell command with %s", (_, detail, block) => {
    const { container } = mount([ev("shell_execute", { detail })]);
    expect(container.querySelector(".activity-shell")?.textContent ?? null).toBe(block);
  });

  it.each([
    ["run_tests", "3 passed", "3 passed"],
    ["install_packages", "Successfully installed x", "Successfully installed x"],
    ["list_packages", "requests==2.31.0", null],
    ["file_read", "texto", null],
  ])("a %s step's output is shown as a terminal's: %s", (tool, output, block) => {
    const { container } = mount([ev(tool, { detail: { output } })]);
    expect(container.querySelector(".activity-shell")?.textContent ?? null).toBe(block);
  });

  it("a running test run shows its growing output on one row, open, until it ends", () => {
    vi.useFakeTimers({ now: T0 + 5_000 });
    const partial = (output: string, seconds: number) =>
      ev("run_tests", {
        status: "running",
        timestamp: stamp(seconds),
        detail: { output, parcial: true },
      });
    const { container, append } = mount([
      ev("run_tests", { status: "awaiting_confirmation", timestamp: stamp(0) }),
      partial("test_a ok\n", 1),
    ]);
    const shell = () => container.querySelector(".activity-shell")?.textContent ?? null;
    // the group is closed, yet the command's output shows under its header
    expect(rows(container)[0].textContent).toContain("Rodando os testes × 2");
    expect(shell()).toBe("test_a ok\n");
    append(partial("test_a ok\ntest_b ok\n", 2), partial("test_a ok\ntest_b ok\ntest_c", 3));
    expect(rows(container)[0].textContent).toContain("Rodando os testes × 2 (4s)");
    expect(shell()).toBe("test_a ok\ntest_b ok\ntest_c");
    // the end replaces the output so far; a closed group no longer shows it
    append(ev("run_tests", { status: "done", detail: { output: "tudo ok" } }));
    expect(rows(container)[0].textContent).toContain("Rodando os testes × 2");
    expect(shell()).toBeNull();
    fireEvent.click(rows(container)[0]);
    expect(shell()).toBe("tudo ok");
  });

  it("a click shows the detail as indented JSON; a step without detail shows nothing", () => {
    const { container } = mount([ev("file_read", { detail: { path: "a.txt" } }), ev("dir_list")]);
    const [withDetail, without] = rows(container);
    fireEvent.click(withDetail);
    expect(container.querySelector(".activity-detail")?.textContent).toBe(
      '{\n  "path": "a.txt"\n}',
    );
    fireEvent.click(withDetail);
    fireEvent.click(without);
    expect(container.querySelector(".activity-detail")).toBeNull();
  });

  it("shows what the agent writes as text, never as markup", () => {
    const hostile = '<img src=x onerror="window.hacked=1"><script>window.hacked=2</script>';
    const { container } = mount([
      ev("shell_execute", { verb_human: hostile, detail: { output: hostile } }),
      ev("__manchete__", { detail: { texto: hostile } }),
      ev("__manchete__", { detail: { texto: "x" } }),
      ev("__stream__", { status: "running", detail: { text: hostile } }),
    ]);
    expect(container.querySelector("img, script")).toBeNull();
    expect(container.querySelector(".activity-stream")?.textContent).toBe(hostile);
    expect(container.querySelector(".activity-headline")?.textContent).toBe(hostile);
  });
});

describe("what the region holds", () => {
  it("lets go of the folded events once the region closes", () => {
    const events = [ev("file_read"), ev("file_write")];
    const { unmount } = mount(events);
    const shown = activityView(events);
    expect(activityView(events)).toBe(shown);
    unmount();
    // folded afresh: nothing of the closed region was kept
    const again = activityView(events);
    expect(again).not.toBe(shown);
    expect(again.groups.map((g) => g.events.length)).toEqual(
      shown.groups.map((g) => g.events.length),
    );
  });
});

describe("live activity texts", () => {
  it("a paused task shows only the pause line, and no timer runs", () => {
    vi.useFakeTimers({ now: T0 });
    const { container } = mount([ev("file_read", { status: "running" })], "paused");
    expect(container.textContent?.trim()).toBe("Tarefa pausada — clique em Retomar para continuar");
    expect(container.querySelector(".codicon-debug-pause")).not.toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the newest stream text and the two headlines before the newest one", () => {
    vi.useFakeTimers({ now: T0 + 5_000 });
    const headline = (texto: string, at: number) =>
      ev("__manchete__", { timestamp: stamp(at), detail: { texto } });
    const { container } = mount([
      ev("__stream__", { status: "running", detail: { text: "primeiro" } }),
      headline("um", 1),
      headline("dois", 2),
      headline("três", 3),
      headline("quatro", 4),
      ev("__stream__", { status: "running", detail: { text: "pensando\nmais", pensando: true } }),
    ]);
    expect(container.querySelector(".activity-stream")?.textContent).toBe("pensando\nmais");
    const faded = [...container.querySelectorAll(".activity-headline")].map((h) => h.textContent);
    expect(faded).toEqual(["dois", "três"]);
    expect(screen.getByRole("status").textContent).toContain("Pensando: quatro");
    // no tool calls: no "Executando…" line
    expect(container.querySelector(".activity-list")).toBeNull();
  });

  it("with nothing live, nothing wakes until the indicator could turn stale", () => {
    vi.useFakeTimers({ now: T0 + 1_000 });
    const { container } = mount([ev("file_read"), ev("file_write", { status: "error" })]);
    const shown = container.innerHTML;
    const timeouts = vi.spyOn(globalThis, "setTimeout");
    vi.mocked(formats.formatClock).mockClear();
    expect(vi.getTimerCount()).toBe(1);
    stepSeconds(19);
    expect(timeouts).not.toHaveBeenCalled();
    expect(formats.formatClock).not.toHaveBeenCalled();
    expect(container.innerHTML).toBe(shown);
    timeouts.mockRestore();
  });

  it("turns stale after more than 20 s of silence and recovers with the next event", () => {
    vi.useFakeTimers({ now: T0 });
    const { append } = mount([
      ev("__stream__", { status: "running", detail: { text: "x", turn: 2, max_turns: 9 } }),
    ]);
    const indicator = screen.getByRole("status");
    expect(indicator.textContent).toBe("Gerando resposta…turno 2/9");
    stepSeconds(20);
    expect(indicator.textContent).toContain("Gerando resposta…");
    stepSeconds(1);
    expect(indicator.textContent).toBe("Sem atualização…21s sem novidade");
    expect(indicator.getAttribute("title")).toBe("Nenhuma atividade nova reportada recentemente");
    expect(indicator.querySelector(".codicon-warning")).not.toBeNull();
    append(ev("text_search", { status: "running", timestamp: stamp(21) }));
    expect(indicator.textContent).toBe("Buscando texto…");
    expect(spinners(indicator)).toBe(1);
  });
});

describe("growing lists", () => {
  it("appending keeps the rows that exist and re-renders only the ones that changed", () => {
    const events = Array.from({ length: 50 }, (_, i) => ev(i % 4 < 2 ? "file_read" : "file_write"));
    const { container, append } = mount(events);
    const before = rows(container);
    vi.mocked(formats.formatClock).mockClear();
    append(ev("__stream__", { status: "running", detail: { text: "x" } }));
    expect(formats.formatClock).not.toHaveBeenCalled();
    append(ev("dir_list"));
    // the new row, and the row that stopped being the last one
    expect(vi.mocked(formats.formatClock).mock.calls.length).toBeLessThanOrEqual(3);
    expect(rows(container).slice(0, 25)).toEqual(before);
  });

  describe("through the store's event stream", () => {
    let harness: Harness;
    beforeAll(async () => {
      harness = await startHarness();
    });
    afterAll(() => harness.close());

    it("an expanded group stays expanded while it grows, and a replayed event is shown once", () => {
      harness.reset();
      const store = harness.newStore();
      store.setState({ activeTaskId: "t1", tasks: [task("running")] });
      store.getState().openEvents("t1");
      const stream = harness.streams[0];
      const { container } = render(
        <AppStoreProvider store={store}>
          <LiveActivity />
        </AppStoreProvider>,
      );
      const first = ev("file_read");
      act(() => {
        stream.emit(first);
        stream.emit(ev("file_read"));
      });
      fireEvent.click(rows(container)[0]);
      act(() => {
        stream.emit(ev("file_read", { status: "running" }));
        stream.emit({ ...first });
      });
      const group = list(container).children[0] as HTMLElement;
      expect(rows(container)).toHaveLength(1);
      expect(group.querySelector(".activity-row")?.textContent).toContain("Lendo arquivo × 3");
      const calls = within(group).getAllByTitle("Clique para o detalhe técnico");
      expect(calls).toHaveLength(3);
      expect(calls.map(spinners)).toEqual([0, 0, 1]);
    });
  });
});
