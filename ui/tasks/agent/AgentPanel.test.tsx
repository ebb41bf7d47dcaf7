import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatTurn, Task } from "../../core/api";
import { workerApi } from "../../core/testing/storeServices";
import { AppStoreProvider, appStore, type AppStore } from "../../core/store";
import { createAppStore } from "../../core/store/createAppStore";
import { initialState } from "../../core/store/state";

// the plan and activity views have their own tests; here they only show what they were given
vi.mock("../plan", () => ({
  QuestionBanner: () => null,
  QuestionBox: () => {
    const pending = appStore.getState().pendingQuestion;
    return pending ? <div data-testid="question">{pending.question}</div> : null;
  },
  StopBox: ({ isLast, onContinue }: { isLast: boolean; onContinue: () => Promise<void> }) => (
    <div data-testid="stop">
      {isLast && (
        <button type="button" onClick={() => void onContinue()}>
          Continuar
        </button>
      )}
    </div>
  ),
  TaskControls: () => null,
}));
vi.mock("../activity", () => ({
  LiveActivity: () => <div data-testid="live" />,
  toolLabel: (name: string) => `Rótulo ${name}`,
}));

const { AgentPanel } = await import("./AgentPanel");

const pristine = appStore.getState();

function setStore(fields: Partial<AppStore>) {
  act(() => appStore.setState(fields));
}

beforeEach(() => {
  localStorage.clear();
  appStore.setState({ ...pristine, ...initialState(), fetchChatTurns: async () => {} }, true);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  appStore.setState(pristine, true);
});

const task = (fields: Partial<Task> = {}): Task => ({
  id: "t1",
  status: "done",
  description: "Resumir contratos",
  created_at: "2026-03-05T10:00:00",
  updated_at: "2026-03-05T10:00:00",
  ...fields,
});

const turn = (
  id: string,
  role: string,
  parts: ChatTurn["parts"],
  created_at = "2026-03-05T10:00:00",
): ChatTurn => ({
  id,
  role,
  created_at,
  parts,
});

const textBox = () => screen.getByRole("textbox", { name: "Mensagem para o Zavo" });

describe("mode tabs", () => {
  it.each([
    [null, "Tarefa"],
    ["tarefa", "Tarefa"],
    ["qualquer", "Tarefa"],
    ["conversa", "Análise"],
  ])("stored %j opens %s", (stored, selected) => {
    if (stored !== null) localStorage.setItem("zavo:modoChat", stored);
    render(<AgentPanel />);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe(selected);
  });

  it("switching persists the mode and analysis shows no task controls", async () => {
    render(<AgentPanel />);
    await userEvent.click(screen.getByRole("tab", { name: "Análise" }));
    expect(localStorage.getItem("zavo:modoChat")).toBe("conversa");
    expect(screen.getByRole("tab", { name: "Análise" }).className).toContain("ativa");
    expect(screen.getByRole("region", { name: "Análise" })).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByRole("button", { name: /Novo chat/ })).toBeNull();
    await userEvent.click(screen.getByRole("tab", { name: "Tarefa" }));
    expect(localStorage.getItem("zavo:modoChat")).toBe("tarefa");
    expect(textBox()).toBeTruthy();
  });
});

describe("composer", () => {
  it("Enter sends the trimmed text, Shift+Enter breaks the line, blanks send nothing", async () => {
    const sendMessage = vi.fn(async () => {});
    setStore({ sendMessage });
    render(<AgentPanel />);
    const box = textBox() as HTMLTextAreaElement;

    await userEvent.type(box, "   {Enter}");
    expect(sendMessage).not.toHaveBeenCalled();
    expect(screen.getByText("Descreva o que o Zavo deve fazer")).toBeTruthy();

    await userEvent.clear(box);
    await userEvent.type(box, "  linha 1{Shift>}{Enter}{/Shift}linha 2 ");
    expect(box.value).toBe("  linha 1\nlinha 2 ");
    expect(sendMessage).not.toHaveBeenCalled();

    await userEvent.type(box, "{Enter}");
    expect(sendMessage).toHaveBeenCalledWith("linha 1\nlinha 2", null);
    await waitFor(() => expect(box.value).toBe(""));
    // the message shows as a bubble until the task's turns arrive
    expect(screen.queryByText("Descreva o que o Zavo deve fazer")).toBeNull();
    await waitFor(() =>
      expect(document.querySelector(".chat-turn.pending p")?.textContent).toBe("linha 1\nlinha 2"),
    );
  });

  it("a failed send keeps the text and its bubble; new turns clear the bubble", async () => {
    const sendMessage = vi.fn(async () => {
      throw new Error("Sem pasta");
    });
    setStore({ sendMessage, activeTaskId: "t1", chatTurns: { t1: [] } });
    render(<AgentPanel />);
    const box = textBox() as HTMLTextAreaElement;
    await userEvent.type(box, "Organize as notas{Enter}");
    await waitFor(() => expect(sendMessage).toHaveBeenCalledTimes(1));
    expect(box.value).toBe("Organize as notas");
    expect(document.querySelectorAll(".chat-turn.pending")).toHaveLength(1);

    setStore({
      chatTurns: { t1: [turn("u1", "user", [{ type: "text", text: "Organize as notas" }])] },
    });
    expect(document.querySelectorAll(".chat-turn.pending")).toHaveLength(0);
    expect(await screen.findByText("Organize as notas", { selector: "p" })).toBeTruthy();
  });

  it("the send button follows the disabled rule and a blank text", async () => {
    setStore({ activeTaskId: "t1", tasks: [task({ status: "running" })] });
    render(<AgentPanel />);
    const send = screen.getByRole("button", { name: "Enviar" }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    await userEvent.type(textBox(), "mais isto");
    expect(send.disabled).toBe(false);
    setStore({ tasks: [task({ status: "paused" })] });
    expect(send.disabled).toBe(true);
    expect((textBox() as HTMLTextAreaElement).disabled).toBe(true);
  });

  it.each([
    ["Resuma o PDF <caminho.pdf> em até 300 palavras.", 13, 26],
    ["Liste os arquivos da pasta", 26, 26],
    ["Compare <a> com <b>", 8, 11],
  ])("a draft %j selects %i..%i", async (text, start, end) => {
    render(<AgentPanel />);
    setStore({ composerDraft: { text, moduleId: "mod-1" } });
    const box = textBox() as HTMLTextAreaElement;
    await waitFor(() => expect(document.activeElement).toBe(box));
    expect(box.value).toBe(text);
    expect([box.selectionStart, box.selectionEnd]).toEqual([start, end]);
    expect(appStore.getState().composerDraft).toBeNull();
  });

  it("sends the draft's module with its text", async () => {
    const sendMessage = vi.fn(async () => {});
    setStore({ sendMessage, composerDraft: { text: "Gere a planilha", moduleId: "planilhas" } });
    render(<AgentPanel />);
    await waitFor(() => expect((textBox() as HTMLTextAreaElement).value).toBe("Gere a planilha"));
    await userEvent.click(screen.getByRole("button", { name: "Enviar" }));
    expect(sendMessage).toHaveBeenCalledWith("Gere a planilha", "planilhas");
  });
});

describe("a store of its own", () => {
  it("the composer's draft, the pending bubble and the send use the provided store", async () => {
    const appSend = vi.fn(async () => {});
    setStore({ sendMessage: appSend });
    const own = createAppStore();
    const sendMessage = vi.fn(async () => {});
    own.setState({
      fetchChatTurns: async () => {},
      sendMessage,
      activeTaskId: "t1",
      chatTurns: { t1: [] },
      composerDraft: { text: "Gere a planilha", moduleId: "planilhas" },
    });
    render(
      <AppStoreProvider store={own}>
        <AgentPanel />
      </AppStoreProvider>,
    );
    await waitFor(() => expect((textBox() as HTMLTextAreaElement).value).toBe("Gere a planilha"));
    expect(own.getState().composerDraft).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Enviar" }));
    expect(sendMessage).toHaveBeenCalledWith("Gere a planilha", "planilhas");
    expect(appSend).not.toHaveBeenCalled();
    // the bubble belongs to the provided store's task and turns
    await waitFor(() =>
      expect(document.querySelector(".chat-turn.pending p")?.textContent).toBe("Gere a planilha"),
    );
  });
});

describe("reasoning choice and autonomy", () => {
  it("shows the reasoning group only when the model allows it, with the pressed choice", async () => {
    const { rerender } = render(<AgentPanel />);
    expect(screen.queryByRole("group", { name: "Raciocínio do modelo" })).toBeNull();
    setStore({
      status: { modo_pacote: true, pacote_modo: "normal", supports_reasoning_control: true },
    });
    rerender(<AgentPanel />);
    const group = screen.getByRole("group", { name: "Raciocínio do modelo" });
    expect(within(group).getByRole("button", { pressed: true }).textContent).toBe("Padrão");
    await userEvent.click(within(group).getByRole("button", { name: "Mais rápido" }));
    expect(appStore.getState().reasoningChoice).toBe(false);
    expect(within(group).getByRole("button", { pressed: true }).className).toBe("active");
  });

  it.each([
    ["no scope, stored level", null, "ask_on_irreversible", null, false, "Confirmar"],
    [
      "scope wins over the stored level",
      "autonomous_log",
      "ask_on_irreversible",
      null,
      true,
      "Autônomo",
    ],
    [
      "running task: applies from the next message",
      null,
      "autonomous_log",
      "running",
      true,
      "Autônomo",
    ],
  ] as const)("%s", async (_name, scopeLevel, stored, running, on, word) => {
    const setAutonomy = vi.fn(async () => {});
    setStore({
      setAutonomy,
      autonomy: stored,
      scope: scopeLevel ? { root_path: "/p", allowed_paths: [], autonomy_level: scopeLevel } : null,
      activeTaskId: running ? "t1" : null,
      tasks: running ? [task({ status: running })] : [],
    });
    render(<AgentPanel />);
    const toggle = screen.getByRole("switch", { name: "Modo de trabalho: autônomo" });
    expect(toggle.getAttribute("aria-checked")).toBe(String(on));
    const label = toggle.closest("label")!;
    expect(label.textContent).toBe(word);
    const title = label.getAttribute("title")!;
    expect(title.startsWith(on ? "Autônomo: o Zavo executa" : "Confirmar: o Zavo pergunta")).toBe(
      true,
    );
    expect(title.endsWith(" Uma troca feita agora só vale a partir da próxima mensagem.")).toBe(
      running !== null,
    );
    await userEvent.click(toggle);
    expect(setAutonomy).toHaveBeenCalledWith(on ? "ask_on_irreversible" : "autonomous_log");
  });
});

describe("protection review dialog", () => {
  const review = {
    folder: "/casos",
    original: "Fale com Ana Lima",
    protectedText: "Fale com <PESSOA_1> Lima",
  };

  it("adds names to the glossary, protects again and sends the new text", async () => {
    const decide = vi.fn();
    setStore({ revisaoProtecao: review, decideProtectionReview: decide });
    vi.spyOn(workerApi, "protecaoGlossario").mockResolvedValue({ nomes: ["Bruno", "Lima"] });
    const save = vi.spyOn(workerApi, "protecaoSalvarGlossario").mockResolvedValue({ nomes: [] });
    const protect = vi
      .spyOn(workerApi, "protecaoProteger")
      .mockResolvedValue({ texto: "Fale com <PESSOA_1> <PESSOA_2>" });
    render(<AgentPanel />);
    const dialog = screen.getByRole("dialog", { name: "Revisar texto protegido" });
    expect(within(dialog).getByText(review.protectedText)).toBeTruthy();
    const again = within(dialog).getByRole("button", { name: "Acrescentar e proteger de novo" });
    expect((again as HTMLButtonElement).disabled).toBe(true);

    await userEvent.type(within(dialog).getByRole("textbox"), " Lima \n\nCarla{Enter}");
    await userEvent.click(again);
    await within(dialog).findByText("Nomes acrescentados ao glossário e texto protegido de novo.");
    expect(save).toHaveBeenCalledWith("/casos", ["Bruno", "Lima", "Carla"]);
    expect(protect).toHaveBeenCalledWith("/casos", "Fale com Ana Lima");
    expect(within(dialog).getByText("Fale com <PESSOA_1> <PESSOA_2>")).toBeTruthy();
    expect((within(dialog).getByRole("textbox") as HTMLTextAreaElement).value).toBe("");

    await userEvent.click(within(dialog).getByRole("button", { name: "Enviar" }));
    expect(decide).toHaveBeenCalledWith("Fale com <PESSOA_1> <PESSOA_2>");
  });

  it("a failure stays inside the dialog; cancelling decides nothing to send", async () => {
    const decide = vi.fn();
    setStore({ revisaoProtecao: review, decideProtectionReview: decide });
    vi.spyOn(workerApi, "protecaoGlossario").mockRejectedValue(new Error("Worker fora do ar"));
    render(<AgentPanel />);
    const dialog = screen.getByRole("dialog", { name: "Revisar texto protegido" });
    await userEvent.type(within(dialog).getByRole("textbox"), "Ana");
    await userEvent.click(
      within(dialog).getByRole("button", { name: "Acrescentar e proteger de novo" }),
    );
    await within(dialog).findByText("Worker fora do ar");
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancelar" }));
    expect(decide).toHaveBeenCalledWith(null);
  });

  it("belongs to task mode: hidden while analysis is shown", async () => {
    localStorage.setItem("zavo:modoChat", "conversa");
    setStore({ revisaoProtecao: review });
    render(<AgentPanel />);
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("tab", { name: "Tarefa" }));
    expect(screen.getByRole("dialog", { name: "Revisar texto protegido" })).toBeTruthy();
  });
});

describe("conversation", () => {
  it("the stop box offers Continuar only at the end of an idle task, and sends through the panel", async () => {
    const sendMessage = vi.fn(async () => {});
    setStore({
      sendMessage,
      activeTaskId: "t1",
      tasks: [task({ status: "running" })],
      chatTurns: { t1: [turn("a1", "agent", [{ type: "parada", text: "Parou" }])] },
    });
    render(<AgentPanel />);
    expect(screen.queryByRole("button", { name: "Continuar" })).toBeNull();
    setStore({ tasks: [task({ status: "partial" })] });
    await userEvent.click(screen.getByRole("button", { name: "Continuar" }));
    expect(sendMessage).toHaveBeenCalledWith("Continuar.", null);
    // the bubble of "Continuar." now waits, so the offer is gone
    expect(screen.queryByRole("button", { name: "Continuar" })).toBeNull();
  });

  it("renders each part type", async () => {
    setStore({
      activeTaskId: "t1",
      modoPacote: false,
      tasks: [task({ status: "error" })],
      chatTurns: {
        t1: [
          turn("u1", "user", [
            { type: "text", text: "Pedido **forte**" },
            { type: "plan", text: "não aparece" },
          ]),
          turn("a1", "agent", [
            { type: "plan", text: "1. ler\n2. escrever" },
            { type: "plan_reroute", text: "outra via" },
            { type: "question", text: "Qual pasta?", result: { answer: "Docs" } } as never,
            { type: "model_error", text: "Chave inválida", error_kind: "auth_or_credit" } as never,
            { type: "terminal", lines: [{ data: "$ ls" }, { data: "a.txt" }] } as never,
            {
              type: "tool_call",
              tool_name: "file_read",
              status: "rejected",
              params: { path: "a" },
            } as never,
            { type: "misterio", tool_name: "x" } as never,
          ]),
        ],
      },
    });
    render(<AgentPanel />);
    expect(await screen.findByText("forte", { selector: "strong" })).toBeTruthy();
    expect(screen.queryByText("não aparece")).toBeNull();
    expect(screen.getByText("Plano proposto:")).toBeTruthy();
    expect(screen.getByText("Mudança de rota:")).toBeTruthy();
    expect(screen.getByText("→ Docs")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Chave inválida");
    await userEvent.click(screen.getByRole("button", { name: "Trocar perfil de modelo" }));
    expect(appStore.getState().sidebarView).toBe("settings");
    expect(document.querySelector(".chat-terminal")?.textContent).toBe("$ lsa.txt");
    const row = screen.getByRole("button", { name: "Rótulo file_read — rejeitada" });
    expect(screen.getByRole("button", { name: "Rótulo x — concluído" })).toBeTruthy();
    await userEvent.click(row);
    expect(document.querySelector(".chat-tool-call pre")?.textContent).toBe(
      JSON.stringify({ params: { path: "a" } }, null, 2),
    );
    expect(document.getElementById("chat-turn-a1")).toBeTruthy();
  });

  it("agent Markdown cannot run script: hostile text renders inert", async () => {
    const hostile =
      'Veja <img src=x onerror="window.__hit=1"> e <script>window.__hit=2</script>\n\n' +
      "[abrir](javascript:window.__hit=3) [site](https://exemplo.com) ~~velho~~\n\n" +
      "| a |\n|---|\n| 1 |";
    setStore({
      activeTaskId: "t1",
      chatTurns: { t1: [turn("a1", "agent", [{ type: "text", text: hostile }])] },
    });
    render(<AgentPanel />);
    const body = await waitFor(() => {
      const found = document.querySelector(".chat-agent-text table");
      expect(found).not.toBeNull();
      return found!.closest(".chat-agent-text")!;
    });
    expect(body.querySelector("img, script, [onerror]")).toBeNull();
    expect([...body.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual([
      "https://exemplo.com",
    ]);
    expect(body.textContent).toContain("abrir");
    expect(body.querySelector("del")?.textContent).toBe("velho");
    expect((window as unknown as { __hit?: number }).__hit).toBeUndefined();
  });

  it("turns: resume divider, meta line and delete by the busy rule", async () => {
    const deleteChatTurn = vi.fn(async () => {});
    vi.spyOn(window, "confirm").mockReturnValue(true);
    setStore({
      deleteChatTurn,
      activeTaskId: "t1",
      tasks: [task({ status: "running" })],
      chatTurns: {
        t1: [
          turn("u1", "user", [{ type: "text", text: "um" }], "2026-03-05T10:00:00"),
          turn("a1", "agent", [{ type: "text", text: "dois" }], "2026-03-05T10:30:00"),
          turn("u2", "user", [{ type: "text", text: "três" }], "2026-03-05T11:01:00"),
        ],
      },
    });
    render(<AgentPanel />);
    const dividers = screen.getAllByRole("separator");
    expect(dividers.map((d) => d.textContent)).toEqual(["— retomado em 05/03 11:01 —"]);
    const meta = [...document.querySelectorAll(".chat-meta")].map((m) => m.textContent);
    expect(meta).toEqual(["Você05/03 10:00", "Zavo05/03 10:30", "Você05/03 11:01"]);
    const deletes = screen.getAllByRole("button", {
      name: "Excluir este turno",
    }) as HTMLButtonElement[];
    expect(deletes.every((b) => b.disabled && b.title === "A tarefa está em execução")).toBe(true);
    expect(screen.getByTestId("live")).toBeTruthy();

    setStore({ tasks: [task({ status: "done" })] });
    expect(deletes[1].title).toBe("Excluir este turno");
    await userEvent.click(deletes[1]);
    expect(window.confirm).toHaveBeenCalledWith("Excluir este turno da conversa?");
    expect(deleteChatTurn).toHaveBeenCalledWith("a1");
  });

  it("error line, notice banner and a finished task's banner and summary", async () => {
    const auditTask = vi.fn(() => new Promise<void>(() => {}));
    setStore({
      auditTask,
      activeTaskId: "t1",
      error: "Falhou o envio",
      aviso: "Documento sensível sem proteção.",
      tasks: [{ ...task(), criticidade: "alta" } as Task],
      events: { t1: [{ tool_name: "", status: "done", detail: { critic_approved: false } }] },
      chatTurns: {
        t1: [
          turn("a1", "agent", [
            {
              type: "tool_call",
              tool_name: "task_complete",
              params: { summary: "Três contratos resumidos" },
            } as never,
          ]),
        ],
      },
    });
    render(<AgentPanel />);
    expect(screen.getByText("Falhou o envio").className).toBe("chat-error");
    const banner = document.querySelector(".result-banner")!;
    expect(banner.className).toBe("result-banner done unverified");
    expect(banner.textContent).toContain("Resultado NÃO verificado");
    const card = screen.getByRole("region", { name: "Resumo" });
    expect(await within(card).findByText("Três contratos resumidos")).toBeTruthy();
    expect(within(card).getByText("Risco: alto")).toBeTruthy();
    await userEvent.click(within(card).getByRole("button", { name: "Auditar agora" }));
    expect(auditTask).toHaveBeenCalledWith("t1");
    const running = within(card).getByRole("button", { name: "Auditoria em andamento…" });
    expect((running as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(within(card).getByRole("button", { name: "Resumo" }));
    expect(within(card).queryByText("Três contratos resumidos")).toBeNull();
    expect(within(card).getByText("Risco: alto")).toBeTruthy();
    expect(within(card).getByRole("button", { name: "ver conversa completa" })).toBeTruthy();

    await userEvent.click(screen.getByRole("button", { name: "Fechar aviso" }));
    expect(appStore.getState().aviso).toBeNull();
  });
});

describe("scrolling", () => {
  function metrics(list: HTMLElement) {
    const box = { height: 2000 };
    Object.defineProperty(list, "scrollHeight", { configurable: true, get: () => box.height });
    Object.defineProperty(list, "clientHeight", { configurable: true, get: () => 300 });
    return box;
  }
  const grow = (text: string) =>
    setStore({
      chatTurns: {
        t1: [
          ...(appStore.getState().chatTurns.t1 ?? []),
          turn(text, "user", [{ type: "text", text }]),
        ],
      },
    });

  it("sticks to the end, lets go 120 px above it and sticks again near it", async () => {
    setStore({ activeTaskId: "t1", chatTurns: { t1: [] } });
    render(<AgentPanel />);
    const list = screen.getByRole("log", { name: "Conversa" });
    const box = metrics(list);

    grow("primeira");
    await waitFor(() => expect(list.scrollTop).toBe(2000));

    list.scrollTop = 2000 - 300 - 120;
    fireEvent.scroll(list);
    box.height = 2600;
    grow("segunda");
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(list.scrollTop).toBe(1580);

    list.scrollTop = 2600 - 300 - 119;
    fireEvent.scroll(list);
    box.height = 3000;
    grow("terceira");
    await waitFor(() => expect(list.scrollTop).toBe(3000));
  });

  it("a pending question is brought to the top of the view", () => {
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.className);
    };
    setStore({ activeTaskId: "t1", chatTurns: { t1: [] } });
    render(<AgentPanel />);
    setStore({
      pendingQuestion: {
        change_id: "c",
        question: "Qual?",
        options: [],
        allow_free_text: true,
        pasta_pedida: null,
      },
    });
    expect(scrolled).toEqual(["question-anchor"]);
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });
});
