import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { ChatPart, Task } from "../../core/api";
import { storeOn, testCloud } from "../review/testCloud";
import { QuestionBox } from "./QuestionBox";
import { StopBox } from "./StopBox";
import { TaskControls } from "./TaskControls";
import { AppStoreProvider } from "../../core/store";

afterEach(cleanup);

const stop = (parada: Record<string, unknown> | undefined, text?: string) =>
  ({ type: "parada", text, parada }) as ChatPart;

/** The box's visible lines, in order, once its Markdown has rendered. */
async function linesOf(part: ChatPart) {
  render(<StopBox part={part} isLast={false} onContinue={() => undefined} />);
  const box = screen.getByRole("region", { name: "Tarefa pausada" });
  await waitFor(() => expect(box.querySelector(".markdown-pending")).toBeNull(), { timeout: 5000 });
  return [...box.querySelectorAll(".stop-label, p, h4, li, .stop-numbers")].map((el) =>
    el.textContent?.trim(),
  );
}

describe("stop box", () => {
  it.each([
    {
      name: "a full record: situation, motive, sections in order, numbers with new files",
      part: stop({
        situacao: "Parei no **meio**.",
        motivo: "limite de turnos",
        secoes: {
          continuar: "Aprove o plano.",
          entregue: "- a.docx\n- b.xlsx",
          por_que: "O limite acabou.",
          nao_entregue: "O resumo.",
        },
        turnos: 12,
        minutos: 7,
        arquivos_novos: ["a.docx", "b.xlsx"],
      }),
      lines: [
        "Tarefa pausada",
        "Parei no meio.",
        "Motivo: limite de turnos",
        "Entregue",
        "a.docx",
        "b.xlsx",
        "Não entregue",
        "O resumo.",
        "Por que parou",
        "O limite acabou.",
        "Para continuar",
        "Aprove o plano.",
        "12 etapas · 7 min · 2 arquivo(s) novo(s) na pasta",
      ],
    },
    {
      name: "no sections: the part's own text; no new files: no file count",
      part: stop({ turnos: 3, minutos: 1, arquivos_novos: [], secoes: {} }, "Texto da parada."),
      lines: [
        "Tarefa pausada",
        "A tarefa parou antes de terminar.",
        "Texto da parada.",
        "3 etapas · 1 min",
      ],
    },
    {
      name: "no record at all",
      part: stop(undefined, "Só o texto."),
      lines: ["Tarefa pausada", "A tarefa parou antes de terminar.", "Só o texto."],
    },
  ])("$name", async ({ part, lines }) => {
    expect(await linesOf(part)).toEqual(lines);
  });

  it("section icons follow their titles", async () => {
    render(
      <StopBox
        part={stop({ secoes: { entregue: "a", nao_entregue: "b", por_que: "c", continuar: "d" } })}
        isLast={false}
        onContinue={() => undefined}
      />,
    );
    const icons = [...document.querySelectorAll("h4 .codicon")].map((i) => i.className);
    expect(icons).toEqual([
      "codicon codicon-pass",
      "codicon codicon-circle-slash",
      "codicon codicon-info",
      "codicon codicon-arrow-right",
    ]);
  });

  it("offers 'Continuar' only when told; it runs once and stays after a failure", async () => {
    let finish: (ok: boolean) => void = () => {};
    const calls: string[] = [];
    const onContinue = () =>
      new Promise<void>((resolve, reject) => {
        calls.push("Continuar.");
        finish = (ok) => (ok ? resolve() : reject(new Error("falhou")));
      });
    const { rerender } = render(<StopBox part={stop({})} isLast={false} onContinue={onContinue} />);
    expect(screen.queryByRole("button", { name: "Continuar" })).toBeNull();
    rerender(<StopBox part={stop({})} isLast onContinue={onContinue} />);
    expect(screen.getByText("ou escreva abaixo o que ajustar antes de seguir")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    expect(screen.getByRole("button", { name: "Continuar" }).hasAttribute("disabled")).toBe(true);
    await act(async () => finish(false));
    expect(screen.getByRole("button", { name: "Continuar" }).hasAttribute("disabled")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "Continuar" }));
    await act(async () => finish(true));
    expect(screen.queryByRole("button", { name: "Continuar" })).toBeNull();
    expect(screen.queryByText("ou escreva abaixo o que ajustar antes de seguir")).toBeNull();
    expect(calls).toHaveLength(2);
  });
});

describe("task controls", () => {
  const task = (status: string): Task =>
    ({ id: "t1", status, description: "", created_at: "", updated_at: "" }) as Task;

  function showControls(status: string | null, active: string | null = "t1") {
    const cloud = testCloud([], status ? [task(status)] : []);
    const store = storeOn(cloud);
    store.setState({ activeTaskId: active, tasks: status ? [task(status)] : [] });
    render(
      <AppStoreProvider store={store}>
        <QuestionBox />
        <TaskControls />
      </AppStoreProvider>,
    );
    return { store, cloud };
  }
  const enabled = () =>
    within(screen.getByRole("group", { name: "Controle da tarefa" }))
      .getAllByRole("button")
      .filter((b) => !b.hasAttribute("disabled"))
      .map((b) => b.textContent);

  it.each([
    ["running", ["Pausar", "Interromper"]],
    ["awaiting_confirmation", ["Pausar", "Interromper"]],
    ["paused", ["Retomar", "Interromper"]],
    ["pending", ["Interromper"]],
    ["background_job", ["Interromper"]],
    ["awaiting_worker", ["Interromper"]],
    ["done", []],
    ["error", []],
    ["cancelled", []],
    ["partial", []],
    ["a status outside the known set", ["Interromper"]],
    [null, []],
  ])("a task %s allows %j", (status, buttons) => {
    showControls(status);
    expect(enabled()).toEqual(buttons);
  });

  it("shows nothing without an active task", () => {
    showControls("running", null);
    expect(screen.queryByRole("group", { name: "Controle da tarefa" })).toBeNull();
  });

  it.each([
    ["Pausar", "running", "pauseTask"],
    ["Retomar", "paused", "resumeTask"],
  ] as const)("%s asks the service for the active task", async (name, status, op) => {
    const { cloud } = showControls(status);
    fireEvent.click(screen.getByRole("button", { name }));
    await waitFor(() => expect(cloud.api[op]).toHaveBeenCalledWith("t1"));
    await waitFor(() => expect(cloud.api.listTasks).toHaveBeenCalled());
  });

  it("'Interromper' on a task waiting on a question clears the question box at once", async () => {
    const { store, cloud } = showControls("awaiting_confirmation");
    act(() =>
      store.setState({
        pendingQuestion: {
          change_id: "q1",
          question: "Posso seguir?",
          options: [],
          allow_free_text: true,
          pasta_pedida: null,
        },
      }),
    );
    expect(screen.getByRole("region", { name: "Pergunta do Zavo" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Interromper" }));
    await waitFor(() =>
      expect(screen.queryByRole("region", { name: "Pergunta do Zavo" })).toBeNull(),
    );
    expect(cloud.api.cancelTask).toHaveBeenCalledWith("t1");
  });

  it("a failed pause leaves the controls as they were", async () => {
    const { cloud } = showControls("running");
    cloud.api.pauseTask.mockRejectedValueOnce(new Error("fora do ar"));
    fireEvent.click(screen.getByRole("button", { name: "Pausar" }));
    await waitFor(() => expect(cloud.api.pauseTask).toHaveBeenCalled());
    await act(async () => {});
    expect(enabled()).toEqual(["Pausar", "Interromper"]);
  });
});
