// The toolbox, the procedures view and the capture of a procedure, on the
// real store against throw-away cloud and worker servers.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatTurn, Procedure } from "../../core/api";
import { startHarness, type Harness } from "../../core/store/testHarness";
import { PROCEDURE_CAPTURE_REQUEST } from "../../core/store/captureRequest";
import { MODULES, scriptPreview } from "./catalogue";

vi.mock("../plan", () => ({
  QuestionBanner: () => null,
  QuestionBox: () => null,
  StopBox: () => null,
  TaskControls: () => null,
}));
vi.mock("../activity", () => ({ LiveActivity: () => null, toolLabel: (name: string) => name }));

let h: Harness;
let AgentPanel: typeof import("../agent/AgentPanel").AgentPanel;
let ToolboxView: typeof import("./ToolboxView").ToolboxView;
let ProceduresView: typeof import("./ProceduresView").ProceduresView;
let appStore: typeof import("../../core/store").appStore;
let pristine: ReturnType<typeof appStore.getState>;

beforeAll(async () => {
  h = await startHarness();
  // loaded after the harness pointed the clients at its servers
  ({ AgentPanel } = await import("../agent/AgentPanel"));
  ({ ToolboxView } = await import("./ToolboxView"));
  ({ ProceduresView } = await import("./ProceduresView"));
  ({ appStore } = await import("../../core/store"));
  pristine = appStore.getState();
});
afterAll(() => h.close());

const scope = {
  root_path: "C:/w",
  allowed_paths: [],
  autonomy_level: "ask_on_irreversible" as const,
};
const taskBodies = () =>
  h.cloud.requests
    .filter((r) => r.method === "POST" && r.path === "/api/tasks")
    .map((r) => JSON.parse(r.body) as Record<string, unknown>);
const bodiesOf = (method: string, path: string) =>
  h.cloud.requests
    .filter((r) => r.method === method && r.path === path)
    .map((r) => JSON.parse(r.body) as Record<string, unknown>);

let procedures: Procedure[];
beforeEach(() => {
  h.reset();
  procedures = [];
  appStore.setState(pristine, true);
  appStore.setState({ openEvents: () => {}, fetchChatTurns: async () => {} });
  h.cloud.on("GET /api/tasks", { json: [] });
  h.cloud.on("GET /api/procedures", () => ({ json: procedures }));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const box = () =>
  screen.getByRole("textbox", { name: "Mensagem para o Zavo" }) as HTMLTextAreaElement;
const switchOf = (title: string) => screen.getByRole("switch", { name: `Ativar ${title}` });
const templatesOf = (title: string) =>
  within(screen.getByRole("article", { name: title }))
    .queryAllByRole("button")
    .filter((b) => b.getAttribute("role") !== "switch")
    .map((b) => b.textContent);

describe("toolbox", () => {
  it("shows every module in catalogue order, only the first two switched on", () => {
    render(<ToolboxView />);
    expect(screen.getAllByRole("switch").map((s) => s.getAttribute("aria-label"))).toEqual(
      MODULES.map((m) => `Ativar ${m.title}`),
    );
    expect(
      screen.getAllByRole("switch").map((s) => s.getAttribute("aria-checked") === "true"),
    ).toEqual([true, true, false, false, false, false, false, false, false, false, false]);
    expect(templatesOf("PDF Toolkit")).toEqual([
      "Resumir este PDF",
      "Extrair texto de todas as páginas",
      "Reconhecer o texto de PDF escaneado",
      "Exportar texto para TXT",
    ]);
    expect(templatesOf("Programador")).toEqual([]);
  });

  it("switches show and hide templates, and a fresh toolbox starts from the catalogue again", async () => {
    const { unmount } = render(<ToolboxView />);
    await userEvent.click(switchOf("PDF Toolkit"));
    await userEvent.click(switchOf("Programador"));
    expect(templatesOf("PDF Toolkit")).toEqual([]);
    expect(templatesOf("Programador")).toEqual([
      "Criar um programa",
      "Corrigir um erro",
      "Escrever testes",
    ]);
    unmount();
    render(<ToolboxView />);
    expect(switchOf("PDF Toolkit").getAttribute("aria-checked")).toBe("true");
    expect(switchOf("Programador").getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    ["PDF Toolkit", "Resumir este PDF", "pdf", "<caminho.pdf>"],
    ["Módulo Geral", "Pedido livre", "general", MODULES[0].templates[0].text],
  ])(
    "a %s template fills the composer with its first slot selected and tags the task",
    async (title, label, moduleId, slot) => {
      h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
      act(() => appStore.setState({ scope }));
      render(
        <>
          <ToolboxView />
          <AgentPanel />
        </>,
      );
      await userEvent.click(within(screen.getByRole("article", { name: title })).getByText(label));
      await waitFor(() => expect(box().value).not.toBe(""));
      const text = box().value;
      await waitFor(() => expect(text.slice(box().selectionStart, box().selectionEnd)).toBe(slot));
      await userEvent.keyboard("relatorio.pdf{Enter}");
      await waitFor(() => expect(taskBodies()).toHaveLength(1));
      expect(taskBodies()[0]).toMatchObject({
        description: text.replace(slot, "relatorio.pdf"),
        module_id: moduleId,
        procedure_id: null,
      });
    },
  );

  it("saved procedures come first and run with their identifier", async () => {
    procedures = [{ id: "p1", name: "Relatório mensal", roteiro_md: "# Passos" }];
    h.cloud.on("POST /api/tasks", { json: { task_id: "t2" } });
    act(() => appStore.setState({ scope }));
    render(<ToolboxView />);
    const item = await screen.findByRole("button", { name: "Relatório mensal" });
    expect(item.title).toBe("# Passos");
    await userEvent.click(item);
    await waitFor(() => expect(taskBodies()).toHaveLength(1));
    expect(taskBodies()[0]).toMatchObject({
      description: "Executar procedimento: Relatório mensal",
      module_id: null,
      procedure_id: "p1",
    });
  });
});

const card = (name: string) => screen.getByRole("article", { name });
const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

describe("procedures view", () => {
  it("says when nothing is saved, and creates one with a trimmed name", async () => {
    h.cloud.on("POST /api/procedures", () => {
      procedures = [{ id: "p9", name: "Laudo", roteiro_md: "# Laudo" }];
      return { json: { id: "p9" } };
    });
    render(<ProceduresView />);
    expect(await screen.findByText("Nenhum procedimento salvo ainda.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Novo procedimento" }));
    expect(screen.queryByRole("button", { name: "Novo procedimento" })).toBeNull();
    expect(document.activeElement).toBe(field("Nome do procedimento"));
    const save = screen.getByRole("button", { name: "Salvar" });
    await userEvent.type(field("Nome do procedimento"), "   ");
    expect(save).toHaveProperty("disabled", true);
    await userEvent.type(field("Nome do procedimento"), "Laudo  ");
    await userEvent.type(field("Roteiro (Markdown)"), "# Laudo");
    await userEvent.click(save);
    await screen.findByRole("article", { name: "Laudo" });
    expect(bodiesOf("POST", "/api/procedures")).toEqual([{ name: "Laudo", roteiro_md: "# Laudo" }]);
    expect(screen.queryByRole("form")).toBeNull();
  });

  it.each([
    ["exactly 200 characters", "x".repeat(200), "x".repeat(200)],
    ["201 characters", "y".repeat(201), `${"y".repeat(200)}…`],
    ["line breaks", "# A\n\n- b", "# A\n\n- b"],
  ])("a card shows the script's start (%s)", async (_, script, shown) => {
    expect(scriptPreview(script)).toBe(shown);
    procedures = [{ id: "p1", name: "P", roteiro_md: script }];
    render(<ProceduresView />);
    expect(
      (await screen.findByRole("article", { name: "P" })).querySelector("p")?.textContent,
    ).toBe(shown);
  });

  it("editing opens one form at a time and saves the trimmed name", async () => {
    procedures = [
      { id: "p1", name: "Primeiro", roteiro_md: "# 1" },
      { id: "p2", name: "Segundo", roteiro_md: "# 2" },
    ];
    h.cloud.on("PUT /api/procedures/p2", { json: {} });
    render(<ProceduresView />);
    await screen.findByRole("article", { name: "Primeiro" });
    await userEvent.click(screen.getByRole("button", { name: "Novo procedimento" }));
    await userEvent.click(within(card("Primeiro")).getByRole("button", { name: "Editar" }));
    expect(screen.getAllByRole("form")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Novo procedimento" })).toBeTruthy();
    await userEvent.click(within(card("Segundo")).getByRole("button", { name: "Editar" }));
    expect(screen.getAllByRole("form")).toHaveLength(1);
    expect(field("Nome do procedimento").value).toBe("Segundo");
    expect(field("Roteiro (Markdown)").value).toBe("# 2");
    await userEvent.clear(field("Nome do procedimento"));
    await userEvent.type(field("Nome do procedimento"), "  Segundo revisto ");
    await userEvent.click(screen.getByRole("button", { name: "Salvar" }));
    await waitFor(() => expect(screen.queryByRole("form")).toBeNull());
    expect(bodiesOf("PUT", "/api/procedures/p2")).toEqual([
      { name: "Segundo revisto", roteiro_md: "# 2" },
    ]);
  });

  it("a failed save keeps the form and shows the service's words", async () => {
    procedures = [{ id: "p1", name: "P", roteiro_md: "# 1" }];
    h.cloud.on("PUT /api/procedures/p1", {
      status: 400,
      json: { detail: "Roteiro grande demais." },
    });
    render(<ProceduresView />);
    await userEvent.click(await screen.findByRole("button", { name: "Editar" }));
    await userEvent.type(field("Roteiro (Markdown)"), " mais");
    await userEvent.click(screen.getByRole("button", { name: "Salvar" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Roteiro grande demais.");
    expect(field("Roteiro (Markdown)").value).toBe("# 1 mais");
  });

  it.each([
    [false, 0],
    [true, 1],
  ])("deleting asks first (consent: %s)", async (consent, calls) => {
    procedures = [{ id: "p1", name: "P", roteiro_md: "# 1" }];
    h.cloud.on("DELETE /api/procedures/p1", () => {
      procedures = [];
      return { json: {} };
    });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(consent);
    render(<ProceduresView />);
    await userEvent.click(await screen.findByRole("button", { name: "Apagar" }));
    expect(confirm).toHaveBeenCalledWith(
      "Apagar este procedimento? Tarefas já criadas com ele não são afetadas.",
    );
    await waitFor(() =>
      expect(h.cloud.requests.filter((r) => r.method === "DELETE")).toHaveLength(calls),
    );
    if (consent) await screen.findByText("Nenhum procedimento salvo ainda.");
  });

  it("using one without a work folder shows why in the error line", async () => {
    procedures = [{ id: "p1", name: "P", roteiro_md: "# 1" }];
    render(<ProceduresView />);
    await userEvent.click(await screen.findByRole("button", { name: "Usar" }));
    expect((await screen.findByRole("alert")).textContent).toContain(
      "Nenhuma pasta de trabalho selecionada",
    );
    expect(taskBodies()).toEqual([]);
  });
});

const headings = (n: number) => Array.from({ length: n }, (_, i) => `## Seção ${i + 1}`).join("\n");
const agentTurn = (text: string): ChatTurn =>
  ({ id: "a2", role: "agent", created_at: "", parts: [{ type: "text", text }] }) as ChatTurn;

/** The browser's event stream, fed by the test. */
class StandInSource {
  static last: StandInSource | null = null;
  listeners = new Map<string, ((event: MessageEvent<string>) => void)[]>();
  constructor(readonly url: string) {
    StandInSource.last = this;
  }
  addEventListener(type: string, listener: (event: MessageEvent<string>) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  close() {}
  finish() {
    const fire = (type: string, data = "") =>
      this.listeners.get(type)?.forEach((l) => l(new MessageEvent(type, { data })));
    fire("task_event", JSON.stringify({ tool_name: "", status: "done", detail: {} }));
    fire("error");
  }
}

describe("procedure capture", () => {
  const doneTask = { id: "t1", status: "done", description: "d", created_at: "", updated_at: "" };

  it.each([
    ["done and idle", "done", false, true],
    ["done while sending", "done", true, false],
    ["running", "running", false, false],
    ["ended with an error", "error", false, false],
  ])("the save button shows only when the task is %s", (_, status, busy, shown) => {
    act(() =>
      appStore.setState({
        activeTaskId: "t1",
        busy,
        tasks: [{ ...doneTask, status }] as never,
      }),
    );
    render(<AgentPanel />);
    expect(!!screen.queryByRole("button", { name: "Salvar como Procedimento" })).toBe(shown);
  });

  it.each([
    ["a script", `${headings(3)}\n${"x".repeat(1200)}`, true],
    ["a summary", `${headings(2)}\n${"x".repeat(1500)}`, false],
  ])("asks the agent, says it is writing, then opens on %s", async (_, reply, accepted) => {
    h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
    h.cloud.on("GET /api/tasks/t1/chat", { json: [agentTurn(reply)] });
    h.cloud.on("POST /api/procedures", { json: { id: "p1" } });
    vi.stubGlobal("EventSource", StandInSource);
    appStore.setState({ openEvents: pristine.openEvents, fetchChatTurns: pristine.fetchChatTurns });
    act(() => appStore.setState({ scope, activeTaskId: "t1", tasks: [doneTask] as never }));
    render(<AgentPanel />);
    await userEvent.click(screen.getByRole("button", { name: "Salvar como Procedimento" }));
    await waitFor(() => expect(taskBodies()).toHaveLength(1));
    expect(taskBodies()[0]).toMatchObject({
      description: PROCEDURE_CAPTURE_REQUEST,
      continue_task_id: "t1",
    });
    expect(
      screen.getByText(
        "Escrevendo o roteiro — o diálogo para salvar abre sozinho quando ficar pronto.",
      ).className,
    ).toBe("capture-notice");
    // the run ends: its final event, then the server closes the stream
    act(() => StandInSource.last!.finish());
    await waitFor(() => expect(appStore.getState().procedureCaptureFor).toBeNull());
    expect(screen.queryByText(/Escrevendo o roteiro/)).toBeNull();
    if (!accepted) {
      expect(appStore.getState().error).toContain("O Zavo respondeu com um resumo");
      expect(screen.queryByRole("region", { name: "Salvar como Procedimento" })).toBeNull();
      return;
    }
    const dialog = screen.getByRole("region", { name: "Salvar como Procedimento" });
    expect(field("Roteiro (Markdown)").value).toBe(reply);
    expect(within(dialog).getByRole("button", { name: "Salvar" })).toHaveProperty("disabled", true);
    await userEvent.type(field("Nome do procedimento"), " Curvas IEC ");
    fireEvent.click(within(dialog).getByRole("button", { name: "Salvar" }));
    await waitFor(() => expect(appStore.getState().procedureDraft).toBeNull());
    expect(bodiesOf("POST", "/api/procedures")).toEqual([
      { name: "Curvas IEC", roteiro_md: reply },
    ]);
  });

  it("a failed save keeps the dialog with the failure; Cancelar drops the draft", async () => {
    h.cloud.on("POST /api/procedures", { status: 500, json: { detail: "Banco indisponível" } });
    act(() => appStore.setState({ procedureDraft: { name: "", roteiro: "# R" } }));
    render(<AgentPanel />);
    await userEvent.type(field("Nome do procedimento"), "R");
    await userEvent.click(screen.getByRole("button", { name: "Salvar" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Banco indisponível");
    expect(appStore.getState().procedureDraft).not.toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(appStore.getState().procedureDraft).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
