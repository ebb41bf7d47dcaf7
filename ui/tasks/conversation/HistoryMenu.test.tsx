import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task, TaskSearchGroup } from "../../core/api";
import { cloudApi } from "../../core/testing/storeServices";
import { appStore } from "../../core/store";
import { initialState } from "../../core/store/state";
import { HistoryMenu, SEARCH_DELAY_MS } from "./HistoryMenu";

const pristine = appStore.getState();

beforeEach(() => {
  appStore.setState({ ...pristine, ...initialState() }, true);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  appStore.setState(pristine, true);
});

const task = (id: string, status: Task["status"], fields: Partial<Task> = {}): Task => ({
  id,
  status,
  description: `Tarefa ${id}`,
  created_at: "2026-03-05T10:00:00",
  updated_at: "2026-03-05T10:00:00",
  ...fields,
});

const group = (id: string, children: TaskSearchGroup["filhas"] = []): TaskSearchGroup => ({
  raiz: {
    task_id: id,
    description: `Raiz ${id}`,
    status: "done",
    verdict: "aprovado",
    created_at: "",
  },
  filhas: children,
});

function open() {
  fireEvent.click(screen.getByRole("button", { name: /Histórico/ }));
  return screen.getByRole("dialog", { name: "Histórico" });
}

const search = () => screen.getByRole("searchbox", { name: "Buscar no histórico" });

describe("history drop-down", () => {
  it("lists root tasks with their actions by status", () => {
    const auditTask = vi.fn(async () => {});
    const deleteSession = vi.fn(async () => {});
    vi.spyOn(window, "confirm").mockReturnValue(true);
    appStore.setState({
      auditTask,
      deleteSession,
      tasks: [task("a", "running"), task("b", "done"), task("c", "done", { parent_task_id: "b" })],
    });
    render(<HistoryMenu />);
    const menu = open();
    const rows = within(menu).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual(["Tarefa a", "Tarefa b"]);

    const [running, done] = rows;
    expect(running.querySelector(".status-dot.running")?.getAttribute("title")).toBe("Em execução");
    const blocked = within(running).getByTitle(
      /resolva isso antes de remover/,
    ) as HTMLButtonElement;
    expect(blocked.disabled).toBe(true);
    expect(within(running).queryByTitle(/Auditoria técnica/)).toBeNull();

    fireEvent.click(within(done).getByTitle(/Auditoria técnica/));
    expect(auditTask).toHaveBeenCalledWith("b");
    fireEvent.click(within(done).getByTitle("Remover do histórico"));
    expect(window.confirm).toHaveBeenCalledWith("Remover esta sessão do histórico?");
    expect(deleteSession).toHaveBeenCalledWith("b");
    // neither action chose the row
    expect(screen.getByRole("dialog", { name: "Histórico" })).toBeTruthy();
  });

  it("says so when there is no session, and closes on a press outside", () => {
    render(<HistoryMenu />);
    expect(within(open()).getByText("Nenhuma sessão ainda.")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("searches once, 300 ms after the last key, and a cleared field lists sessions at once", async () => {
    vi.useFakeTimers();
    const calls: { q: string; answer: (groups: TaskSearchGroup[]) => void }[] = [];
    vi.spyOn(cloudApi, "buscarTarefas").mockImplementation(
      (q) => new Promise((resolve) => calls.push({ q: q ?? "", answer: resolve })),
    );
    appStore.setState({ tasks: [task("a", "done")] });
    render(<HistoryMenu />);
    open();
    for (const text of ["n", "no", "not", "nota "]) {
      fireEvent.change(search(), { target: { value: text } });
      act(() => vi.advanceTimersByTime(100));
    }
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS - 101));
    expect(calls).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(calls.map((c) => c.q)).toEqual(["nota"]);
    expect(screen.getByText("Buscando…")).toBeTruthy();

    // a newer search wins even when the older answer comes last
    fireEvent.change(search(), { target: { value: "nota fiscal" } });
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    await act(async () => calls[1].answer([group("novo")]));
    await act(async () => calls[0].answer([group("velho")]));
    expect(screen.getByText("Raiz novo")).toBeTruthy();
    expect(screen.queryByText("Raiz velho")).toBeNull();

    fireEvent.change(search(), { target: { value: "" } });
    expect(screen.getByText("Tarefa a")).toBeTruthy();
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS * 2));
    expect(calls).toHaveLength(2);
  });

  it.each([
    ["no result", async () => [] as TaskSearchGroup[]],
    ["a failure", async (): Promise<TaskSearchGroup[]> => Promise.reject(new Error("500"))],
  ])("%s reads as nothing found", async (_name, answer) => {
    vi.useFakeTimers();
    vi.spyOn(cloudApi, "buscarTarefas").mockImplementation(answer);
    render(<HistoryMenu />);
    open();
    fireEvent.change(search(), { target: { value: "xyz" } });
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    expect(screen.getByText('Nada encontrado para "xyz".')).toBeTruthy();
  });

  it("shows groups with children, verdicts and roles, and a chosen row resumes its task", async () => {
    vi.useFakeTimers();
    const resumeSession = vi.fn();
    appStore.setState({ resumeSession });
    vi.spyOn(cloudApi, "buscarTarefas").mockResolvedValue([
      group("r", [
        {
          task_id: "f",
          description: "Revisar",
          status: "error",
          verdict: "reprovado",
          created_at: "",
          role_id: "critico",
        },
      ]),
    ]);
    render(<HistoryMenu />);
    open();
    fireEvent.change(search(), { target: { value: "contrato" } });
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    const root = screen.getByText("Raiz r").closest("li")!;
    expect(within(root).getByTitle("Aprovado").textContent).toBe("✓");
    const child = screen.getByText("(critico) Revisar").closest("li")!;
    expect(child.className).toContain("history-child");
    expect(within(child).getByTitle("Reprovado").textContent).toBe("✕");
    fireEvent.click(within(child).getByRole("button"));
    expect(resumeSession).toHaveBeenCalledWith("f");
    expect(screen.queryByRole("dialog")).toBeNull();
    open();
    expect((search() as HTMLInputElement).value).toBe("");
  });

  it("the legend lists statuses and verdicts, and closes on a press outside", () => {
    render(<HistoryMenu />);
    const menu = open();
    fireEvent.click(within(menu).getByRole("button", { name: "Legenda de cores" }));
    const legend = screen.getByRole("tooltip");
    expect([...legend.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "Concluída",
      "Em execução",
      "Esperando sua aprovação",
      "Pausada",
      "Terminou com erro",
      "Cancelada",
      "Trabalho em segundo plano em andamento",
      "Executada parcialmente — interrompida antes do fim, não é um erro",
      "✓Aprovado",
      "▲Aprovado com ressalvas",
      "✕Reprovado",
    ]);
    fireEvent.mouseDown(search());
    expect(screen.queryByRole("tooltip")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Histórico" })).toBeTruthy();
  });
});
