// The composer on the real store, against throw-away cloud and worker servers.
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startHarness, type Harness } from "../../core/store/testHarness";

vi.mock("../plan", () => ({
  QuestionBanner: () => null,
  QuestionBox: () => null,
  StopBox: () => null,
  TaskControls: () => null,
}));
vi.mock("../activity", () => ({ LiveActivity: () => null, toolLabel: (name: string) => name }));

let h: Harness;
let AgentPanel: typeof import("./AgentPanel").AgentPanel;
let appStore: typeof import("../../core/store").appStore;
let pristine: ReturnType<typeof appStore.getState>;

beforeAll(async () => {
  h = await startHarness();
  // loaded after the harness pointed the clients at its servers
  ({ AgentPanel } = await import("./AgentPanel"));
  ({ appStore } = await import("../../core/store"));
  pristine = appStore.getState();
});
afterAll(() => h.close());

const scope = {
  root_path: "C:/w",
  allowed_paths: [],
  autonomy_level: "ask_on_irreversible" as const,
};
const bodies = () =>
  h.cloud.requests
    .filter((r) => r.method === "POST" && r.path === "/api/tasks")
    .map((r) => JSON.parse(r.body) as Record<string, unknown>);

beforeEach(() => {
  h.reset();
  appStore.setState(pristine, true);
  appStore.setState({ openEvents: () => {}, fetchChatTurns: async () => {} });
  h.cloud.on("GET /api/tasks", { json: [] });
});
afterEach(cleanup);

const box = () =>
  screen.getByRole("textbox", { name: "Mensagem para o Zavo" }) as HTMLTextAreaElement;

describe("send path", () => {
  it("without a work folder the text stays and the error line tells why", async () => {
    render(<AgentPanel />);
    await userEvent.type(box(), "Resuma tudo{Enter}");
    expect(
      await screen.findByText(
        "Nenhuma pasta de trabalho selecionada — escolha uma pelo Explorador antes de mandar uma tarefa.",
      ),
    ).toBeTruthy();
    expect(box().value).toBe("Resuma tudo");
    expect(bodies()).toEqual([]);
  });

  it("a new task carries the reasoning choice; the next message continues it without one", async () => {
    h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
    act(() =>
      appStore.setState({
        scope,
        status: { modo_pacote: true, pacote_modo: "normal", supports_reasoning_control: true },
      }),
    );
    render(<AgentPanel />);
    await userEvent.click(screen.getByRole("button", { name: "Mais rápido" }));
    await userEvent.type(box(), "  Liste os PDFs  {Enter}");
    await waitFor(() => expect(box().value).toBe(""));
    await userEvent.type(box(), "e os DOCX{Enter}");
    await waitFor(() => expect(bodies()).toHaveLength(2));
    expect(bodies()).toEqual([
      {
        description: "Liste os PDFs",
        module_id: null,
        continue_task_id: null,
        procedure_id: null,
        reasoning_override: false,
      },
      {
        description: "e os DOCX",
        module_id: null,
        continue_task_id: "t1",
        procedure_id: null,
        reasoning_override: null,
      },
    ]);
  });

  it("at the strict level a cancelled review keeps the text, sends nothing and shows no error", async () => {
    h.api.setChannelMode(true, "C:/w");
    h.worker.on("POST /protecao/proteger", { json: { texto: "laudo de <PESSOA_1>" } });
    h.worker.on("GET /protecao/estado", {
      json: { chave_ativa: true, nivel: "rigoroso", niveis: [] },
    });
    h.cloud.on("POST /api/tasks", { json: { task_id: "t1" } });
    act(() => appStore.setState({ scope }));
    render(<AgentPanel />);
    await userEvent.type(box(), "laudo de Maria{Enter}");
    const dialog = await screen.findByRole("dialog", { name: "Revisar texto protegido" });
    expect(within(dialog).getByText("laudo de <PESSOA_1>")).toBeTruthy();
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancelar" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(box().value).toBe("laudo de Maria");
    expect(appStore.getState().error).toBeNull();
    expect(document.querySelector(".chat-error")).toBeNull();
    expect(bodies()).toEqual([]);
  });
});
