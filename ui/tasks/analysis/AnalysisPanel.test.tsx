// The analysis panel on the real store and clients, against a throw-away
// cloud service (and worker, for the protection level).
import {
  act,
  cleanup,
  configure,
  fireEvent,
  render,
  screen,
  waitFor,
  within,
} from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startHarness, type Harness } from "../../core/store/testHarness";

// the machine running the suite may be busy: wait on conditions, longer
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

let h: Harness;
let AnalysisPanel: typeof import("./AnalysisPanel").AnalysisPanel;
let appStore: typeof import("../../core/store").appStore;
let pristine: ReturnType<typeof appStore.getState>;

beforeAll(async () => {
  h = await startHarness();
  // loaded after the harness pointed the clients at its servers
  ({ AnalysisPanel } = await import("./AnalysisPanel"));
  ({ appStore } = await import("../../core/store"));
  pristine = appStore.getState();
  // the lazy Markdown renderer, loaded once so that messages render at once
  await import("../../core/workbench/MarkdownView");
});
afterAll(() => h.close());

const FOLDER = "C:/contratos";
const NOTICE = "A análise vai **sem a proteção de dados**.";
const HINT_START = "Pergunte o que quiser sobre os arquivos desta pasta";

const view = (fields: Record<string, unknown> = {}) => ({
  aviso: NOTICE,
  mensagens: [],
  modos: [],
  modo_padrao: null,
  raciocinio_disponivel: true,
  pesquisa_disponivel: true,
  ...fields,
});

beforeEach(() => {
  h.reset();
  appStore.setState(pristine, true);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const ndjson = (...chunks: object[]) => chunks.map((c) => `${JSON.stringify(c)}\n`);
const sentBodies = () =>
  h.cloud.requests
    .filter((r) => r.method === "POST" && r.path === "/api/conversa/mensagem")
    .map((r) => JSON.parse(r.body) as Record<string, unknown>);
const box = () =>
  screen.getByRole("textbox", { name: "Mensagem da análise" }) as HTMLTextAreaElement;
// the log stays in the document, hidden, while the history is open
const conversation = () =>
  document.querySelector<HTMLElement>('[role="log"][aria-label="Conversa da análise"]')!;
const png = (name: string, size = 16) =>
  new File([new Uint8Array(size)], name, { type: "image/png" });

async function openPanel(fields: Record<string, unknown> = {}) {
  h.cloud.on("GET /api/conversa", { json: view(fields) });
  act(() =>
    appStore.setState({
      scope: { root_path: FOLDER, allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    }),
  );
  render(<AnalysisPanel />);
  // opened once the service's notice is shown
  await waitFor(() => expect(conversation().querySelector(".analysis-notice")).not.toBeNull());
}

describe("opening", () => {
  it("without a work folder shows only the invitation and asks nothing", () => {
    render(<AnalysisPanel />);
    expect(screen.getByText("Escolha uma pasta de trabalho para analisá-la.")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(h.cloud.requests).toEqual([]);
  });

  it("shows the notice without extensions, earlier messages with their image count, and the folder", async () => {
    await openPanel({
      aviso: "Aviso ~~riscado~~ em **negrito**",
      mensagens: [
        { role: "user", content: "Compare as fotos", imagens: 2 },
        { role: "assistant", content: "| a | b |\n|---|---|\n| 1 | 2 |" },
      ],
    });
    await screen.findByText("Compare as fotos");
    // no strike-through outside the extensions: the tildes stay as text
    expect(screen.getByText(/~~riscado~~/)).toBeTruthy();
    expect(screen.getByText("2 imagem(ns) anexada(s)")).toBeTruthy();
    expect(await screen.findByRole("table")).toBeTruthy();
    expect(screen.queryByText(new RegExp(HINT_START))).toBeNull();
    expect(screen.getByText("Esta pasta").getAttribute("title")).toBe(FOLDER);
  });

  it.each([
    ["expert", ["normal", "expert"], "Expert"],
    ["turbo", ["normal", "expert"], "Normal"],
    [null, ["normal", "expert"], "Normal"],
  ])("stored mode %j among %j checks %s", async (stored, modos, checked) => {
    if (stored) localStorage.setItem("zavo:conversaModo", stored);
    await openPanel({ modos, modo_padrao: "normal" });
    const group = screen.getByRole("radiogroup", { name: "Modelo da análise" });
    const radio = within(group).getByRole("radio", { checked: true });
    expect(radio.closest("label")?.textContent).toBe(checked);
    expect(within(group).getByLabelText("Expert").closest("label")?.title).toBe(
      "Expert: modelo mais capaz, gasta mais créditos",
    );
  });

  it("a failing opening shows the service's message and the panel stays usable", async () => {
    h.cloud.on("GET /api/conversa", { status: 500, json: { detail: "Banco indisponível" } });
    act(() =>
      appStore.setState({
        scope: { root_path: FOLDER, allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      }),
    );
    render(<AnalysisPanel />);
    expect((await screen.findByRole("alert")).textContent).toBe("Banco indisponível");
    expect(box()).toBeTruthy();
  });

  it("another work folder reopens the analysis and clears the error", async () => {
    h.cloud.on("GET /api/conversa", { status: 409, json: { detail: "Pasta fora do alcance" } });
    act(() =>
      appStore.setState({
        scope: { root_path: FOLDER, allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      }),
    );
    render(<AnalysisPanel />);
    expect((await screen.findByRole("alert")).textContent).toBe("Pasta fora do alcance");
    h.cloud.on("GET /api/conversa", {
      json: view({ mensagens: [{ role: "user", content: "Sobre a outra pasta" }] }),
    });
    act(() =>
      appStore.setState({
        scope: { root_path: "C:/outra", allowed_paths: [], autonomy_level: "ask_on_irreversible" },
      }),
    );
    await within(conversation()).findByText("Sobre a outra pasta");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Esta pasta").getAttribute("title")).toBe("C:/outra");
  });

  it("choosing a mode and a reasoning level stores them", async () => {
    await openPanel({ modos: ["normal", "expert"], modo_padrao: "normal" });
    await userEvent.click(screen.getByLabelText("Expert"));
    await userEvent.click(screen.getByLabelText("Mais cuidadoso"));
    expect(localStorage.getItem("zavo:conversaModo")).toBe("expert");
    expect(localStorage.getItem("zavo:conversaRaciocinio")).toBe("cuidadoso");
    expect(screen.getByLabelText("Mais cuidadoso").closest("label")?.title).toBe(
      "Raciocina antes de responder — mais lento e gasta mais créditos",
    );
  });
});

describe("sending", () => {
  it("streams the answer with the tool in use, keeps it, and shows the credits", async () => {
    localStorage.setItem("zavo:conversaRaciocinio", "rapido");
    h.cloud.on("POST /api/conversa/mensagem", {
      chunks: ndjson(
        { tipo: "ferramenta", rotulo: "lendo arquivo" },
        { tipo: "texto", texto: "O contrato " },
        { tipo: "texto", texto: "vence em **março**." },
        { tipo: "fim", creditos: 2 },
      ),
    });
    await openPanel({ modos: ["normal", "expert"], modo_padrao: "normal" });
    await userEvent.type(box(), "Quando{Shift>}{Enter}{/Shift}vence?");
    expect(box().value).toBe("Quando\nvence?");
    await userEvent.type(box(), "{Enter}");
    expect(box().value).toBe("");
    await within(conversation()).findByText("março");
    expect(await screen.findByText("2 crédito(s) nesta resposta")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(sentBodies()).toEqual([
      {
        texto: "Quando\nvence?",
        modo: "normal",
        raciocinio: "rapido",
        imagens: [],
        pesquisa: false,
      },
    ]);
    const messages = conversation().querySelectorAll("article");
    expect([...messages].map((m) => m.className)).toEqual([
      "analysis-message by-user",
      "analysis-message by-agent",
    ]);
    expect(messages[1].textContent).toBe("O contrato vence em março.");
  });

  it("an error chunk and a refused send both land in the red banner", async () => {
    h.cloud.on("POST /api/conversa/mensagem", {
      chunks: ndjson({ tipo: "erro", texto: "O modelo recusou." }, { tipo: "fim", creditos: 0 }),
    });
    await openPanel();
    await userEvent.type(box(), "Oi{Enter}");
    expect((await screen.findByRole("alert")).textContent).toBe("O modelo recusou.");
    expect(screen.queryByText(/crédito\(s\)/)).toBeNull();

    h.cloud.on("POST /api/conversa/mensagem", {
      status: 409,
      json: {
        detail: "Nenhum perfil de modelo ativo — adicione e ative um perfil em Configurações.",
      },
    });
    await userEvent.type(box(), "De novo{Enter}");
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "Nenhum perfil de modelo ativo — adicione e ative um perfil em Configurações.",
      ),
    );
    // the conversation already shown stays; the refused message waits in the composer
    expect(within(conversation()).getByText("Oi")).toBeTruthy();
    expect(within(conversation()).queryByText("De novo")).toBeNull();
    expect(box().value).toBe("De novo");

    // a connection that drops before any answer: Portuguese, and nothing lost
    h.cloud.on("POST /api/conversa/mensagem", { hang: true });
    await userEvent.upload(screen.getByTestId("analysis-file-input"), png("tela.png"));
    await screen.findByRole("img", { name: "tela.png" });
    fireEvent.keyDown(box(), { key: "Enter" });
    await waitFor(() => expect(sentBodies()).toHaveLength(3));
    h.cloud.dropHung();
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "A mensagem não chegou ao Zavo — verifique a conexão e tente de novo.",
      ),
    );
    expect(box().value).toBe("De novo");
    expect(screen.getByRole("img", { name: "tela.png" })).toBeTruthy();
  });

  it("one image alone asks what it shows and sends an empty text", async () => {
    h.cloud.on("POST /api/conversa/mensagem", { chunks: ndjson({ tipo: "fim", creditos: 0 }) });
    await openPanel();
    const send = screen.getByRole("button", { name: "Enviar" }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    await userEvent.upload(screen.getByTestId("analysis-file-input"), png("tela.png"));
    await screen.findByRole("img", { name: "tela.png" });
    expect(send.disabled).toBe(false);
    await userEvent.click(send);
    await within(conversation()).findByText("O que você vê nesta imagem?");
    expect(within(conversation()).getByText("1 imagem(ns) anexada(s)")).toBeTruthy();
    await waitFor(() => expect(sentBodies()).toHaveLength(1));
    expect(sentBodies()[0]).toMatchObject({ texto: "", imagens: ["AAAAAAAAAAAAAAAAAAAAAA=="] });
    expect(screen.queryByRole("img", { name: "tela.png" })).toBeNull();
  });

  it("stop keeps what arrived as the answer; the seconds tick only while it streams", async () => {
    await openPanel();
    const { analysisApi } = h.api;
    vi.spyOn(analysisApi, "enviar").mockImplementation(
      (_message, onChunk, signal) =>
        new Promise((_, reject) => {
          onChunk({ tipo: "ferramenta", rotulo: "lendo arquivo" });
          onChunk({ tipo: "texto", texto: "Parte da resposta" });
          signal?.addEventListener("abort", () =>
            reject(new DOMException("The operation was aborted.", "AbortError")),
          );
        }),
    );
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    fireEvent.change(box(), { target: { value: "Resuma" } });
    fireEvent.keyDown(box(), { key: "Enter" });
    await within(conversation()).findByText("Parte da resposta");
    expect(screen.getByRole("status").textContent).toBe("Pensando… (0 s)");
    // the header and the attach button are closed while it streams
    expect(
      (screen.getByRole("button", { name: "Nova análise" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect(
      (screen.getByRole("button", { name: "Anexar imagem" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByRole("status").textContent).toBe("Pensando… (3 s)");
    expect(vi.getTimerCount()).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Parar" }));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    // the ticker is cleared by an effect of that render: let React run it
    await act(async () => {});
    expect(vi.getTimerCount()).toBe(0);
    const answers = conversation().querySelectorAll("article.by-agent");
    expect([...answers].map((a) => a.textContent)).toEqual([
      "Parte da respostaResposta interrompida",
    ]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Enviar" })).toBeTruthy();
  });

  it("the tool label replaces Pensando until text arrives", async () => {
    await openPanel();
    let push: (chunk: { tipo: string; [k: string]: unknown }) => void = () => {};
    let finish: () => void = () => {};
    vi.spyOn(h.api.analysisApi, "enviar").mockImplementation(
      (_message, onChunk) =>
        new Promise<void>((resolve) => {
          push = onChunk;
          finish = resolve;
        }),
    );
    await userEvent.type(box(), "Liste{Enter}");
    expect((await screen.findByRole("status")).textContent).toMatch(/^Pensando… \(\d+ s\)$/);
    act(() => push({ tipo: "ferramenta", rotulo: "listando pasta" }));
    expect(screen.getByRole("status").textContent).toMatch(/^listando pasta… /);
    act(() => push({ tipo: "texto", texto: "Dois arquivos." }));
    expect(screen.getByRole("status").textContent).toMatch(/^Pensando… /);
    await act(async () => finish());
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
  });
});

describe("attachments", () => {
  it("five images pasted leave four attached, the limit message, and no pasted text", async () => {
    await openPanel();
    const files = [1, 2, 3, 4, 5].map((n) => png(`p${n}.png`));
    fireEvent.paste(box(), { clipboardData: { files } });
    expect((await screen.findByRole("alert")).textContent).toBe(
      "No máximo 4 imagens por mensagem.",
    );
    const thumbs = within(screen.getByRole("list", { name: "Imagens anexadas" })).getAllByRole(
      "img",
    );
    expect(thumbs.map((t) => t.getAttribute("alt"))).toEqual([
      "p1.png",
      "p2.png",
      "p3.png",
      "p4.png",
    ]);
    expect(box().value).toBe("");
    expect(
      (screen.getByRole("button", { name: "Anexar imagem" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Remover p2.png" }));
    expect(screen.getAllByRole("img").map((t) => t.getAttribute("alt"))).toEqual([
      "p1.png",
      "p3.png",
      "p4.png",
    ]);
  });

  it("a dropped 7 MB image is refused by name while the smaller one is attached", async () => {
    await openPanel();
    const panel = screen.getByRole("region", { name: "Análise" }).firstElementChild!;
    const files = [png("scan.png", 7 * 1024 * 1024), png("recorte.png")];
    fireEvent.dragOver(panel, { dataTransfer: { types: ["Files"], files } });
    fireEvent.drop(panel, { dataTransfer: { types: ["Files"], files } });
    expect((await screen.findByRole("alert")).textContent).toBe(
      '"scan.png" passa de 6 MB — reduza a imagem antes de anexar.',
    );
    expect(screen.getAllByRole("img").map((t) => t.getAttribute("alt"))).toEqual(["recorte.png"]);
  });

  it("a paste without images pastes text as usual", async () => {
    await openPanel();
    const event = fireEvent.paste(box(), {
      clipboardData: { files: [new File(["x"], "a.txt", { type: "text/plain" })] },
    });
    expect(event).toBe(true); // not prevented
    expect(screen.queryByRole("img")).toBeNull();
  });
});

describe("internet search", () => {
  const toggle = () =>
    screen.getByRole("button", { name: "Pesquisa na internet" }) as HTMLButtonElement;

  it("switching on asks first; a refusal leaves it off; off asks nothing; each change is stored", async () => {
    await openPanel();
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await userEvent.click(toggle());
    expect(confirm).toHaveBeenCalledWith(
      "Ligar a pesquisa na internet nesta análise?\n\nO Zavo passa a pesquisar quando a pergunta precisar. As consultas (nunca o conteúdo dos seus arquivos) vão para um serviço de busca externo.",
    );
    expect(toggle().getAttribute("aria-pressed")).toBe("false");
    expect(localStorage.getItem("zavo.conversa.pesquisa")).toBeNull();

    confirm.mockReturnValue(true);
    await userEvent.click(toggle());
    expect(toggle().getAttribute("aria-pressed")).toBe("true");
    expect(toggle().title).toBe(
      "Pesquisa na internet LIGADA: o Zavo pesquisa quando precisar (clique para desligar)",
    );
    expect(box().placeholder).toBe(
      "Converse sobre a pasta ou pergunte algo da internet… (Enter envia)",
    );
    expect(localStorage.getItem("zavo.conversa.pesquisa")).toBe("1");

    confirm.mockClear();
    await userEvent.click(toggle());
    expect(confirm).not.toHaveBeenCalled();
    expect(localStorage.getItem("zavo.conversa.pesquisa")).toBe("0");
    expect(box().placeholder).toBe(
      "Converse sobre a pasta… (Enter envia, Shift+Enter quebra linha)",
    );
  });

  it("is not offered when the service has no search", async () => {
    await openPanel({ pesquisa_disponivel: false, raciocinio_disponivel: false });
    expect(screen.queryByRole("button", { name: "Pesquisa na internet" })).toBeNull();
    expect(screen.queryByRole("radiogroup", { name: "Pensamento do modelo" })).toBeNull();
  });

  it("an authorised search sends its query with search on and leaves the switch off", async () => {
    h.cloud.on("POST /api/conversa/mensagem", (request) => ({
      chunks: ndjson(
        JSON.parse(request.body).pesquisa
          ? { tipo: "texto", texto: "A taxa é 10%." }
          : { tipo: "proposta_pesquisa", assunto: "a taxa Selic", consulta: "Selic hoje" },
        { tipo: "fim", creditos: 0 },
      ),
    }));
    await openPanel();
    await userEvent.type(box(), "Qual a Selic?{Enter}");
    const proposal = await screen.findByRole("group", { name: "Pesquisa proposta" });
    expect(proposal.textContent).toContain("O Zavo quer pesquisar na internet sobre a taxa Selic:");
    expect(within(proposal).getByText("“Selic hoje”").tagName).toBe("EM");
    await userEvent.type(box(), "rascunho");
    await userEvent.click(within(proposal).getByRole("button", { name: "Pesquisar" }));
    await within(conversation()).findByText("A taxa é 10%.");
    expect(sentBodies().map((b) => [b.texto, b.pesquisa])).toEqual([
      ["Qual a Selic?", false],
      ["Autorizo a pesquisa: Selic hoje", true],
    ]);
    expect(screen.queryByRole("group", { name: "Pesquisa proposta" })).toBeNull();
    expect(box().value).toBe("rascunho");
    expect(toggle().getAttribute("aria-pressed")).toBe("false");
  });

  it("protection padrão on the channel folder blocks the switch and the proposal's Pesquisar", async () => {
    localStorage.setItem("zavo.conversa.pesquisa", "1");
    h.api.setChannelMode(true, FOLDER);
    h.worker.on("GET /protecao/estado", {
      json: { chave_ativa: true, nivel: "padrao", niveis: ["desligada", "padrao", "rigoroso"] },
    });
    h.cloud.on("POST /api/conversa/mensagem", {
      chunks: ndjson({ tipo: "proposta_pesquisa", assunto: "", consulta: "CLT art. 7" }),
    });
    await openPanel();
    await waitFor(() => expect(toggle().disabled).toBe(true));
    expect(toggle().title).toBe(
      "Pesquisa na internet indisponível: esta pasta usa proteção de dados",
    );
    await userEvent.type(box(), "E a lei?{Enter}");
    const proposal = await screen.findByRole("group", { name: "Pesquisa proposta" });
    expect(proposal.textContent).toContain("O Zavo quer pesquisar na internet:");
    expect(
      (within(proposal).getByRole("button", { name: "Pesquisar" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect(sentBodies()[0].pesquisa).toBe(false);
    await userEvent.click(within(proposal).getByRole("button", { name: "Agora não" }));
    expect(screen.queryByRole("group", { name: "Pesquisa proposta" })).toBeNull();
  });
});

describe("new analysis and history", () => {
  const rows = [
    {
      id: "h1",
      titulo: "Prazos dos contratos",
      inicio: "2026-03-05T09:07:00",
      falas: 4,
      creditos: 3,
      ocorrencias: 5,
      trechos: ["…a multa de 2%…", "…multa por atraso…"],
    },
    {
      id: "h2",
      titulo: "",
      inicio: "2026-03-04T18:30:00",
      falas: 2,
      creditos: 0,
      ocorrencias: 1,
      trechos: ["…multa…"],
    },
  ];

  it("a new analysis archives the current one and empties the conversation", async () => {
    h.cloud.on("DELETE /api/conversa", { json: { ok: true } });
    await openPanel({ mensagens: [{ role: "user", content: "Pergunta antiga" }] });
    await screen.findByText("Pergunta antiga");
    await userEvent.click(screen.getByRole("button", { name: "Nova análise" }));
    await screen.findByText(new RegExp(HINT_START));
    expect(screen.queryByText("Pergunta antiga")).toBeNull();
    expect(h.cloud.requests.some((r) => r.method === "DELETE" && r.path === "/api/conversa")).toBe(
      true,
    );
  });

  it("searches 300 ms after the last key, shows excerpts and the matches left out", async () => {
    h.cloud.on("GET /api/conversa/historico", (request) => ({
      json: {
        conversas: request.url.includes("q=") ? (request.url.includes("multa") ? rows : []) : [],
      },
    }));
    await openPanel();
    await userEvent.click(screen.getByRole("button", { name: "Análises anteriores" }));
    const history = await screen.findByRole("region", { name: "Análises anteriores" });
    expect(await within(history).findByText("Nenhuma análise anterior ainda.")).toBeTruthy();
    expect(conversation().hidden).toBe(true);
    const field = within(history).getByPlaceholderText("Buscar nas análises…");
    expect(document.activeElement).toBe(field);

    const searches = () =>
      h.cloud.requests.filter((r) => r.path === "/api/conversa/historico").map((r) => r.url);
    await userEvent.type(field, " multa ");
    await waitFor(() => expect(within(history).getByText("Prazos dos contratos")).toBeTruthy());
    // one search for the whole word, with the text trimmed
    expect(searches()).toEqual(["/api/conversa/historico", "/api/conversa/historico?q=multa"]);
    expect(within(history).getByText("…a multa de 2%…")).toBeTruthy();
    expect(within(history).getByText("…multa por atraso…")).toBeTruthy();
    expect(within(history).getByText("+3 ocorrências (abra a conversa para ver)")).toBeTruthy();
    expect(within(history).getByText(/· 5 ocorrências$/)).toBeTruthy();
    expect(within(history).getByText("(sem título)")).toBeTruthy();
    expect(within(history).getByText(/· 1 ocorrência$/)).toBeTruthy();

    await userEvent.clear(field);
    await userEvent.type(field, "nada");
    expect(await within(history).findByText('Nenhuma análise com "nada".')).toBeTruthy();

    // closing forgets the search; the conversation comes back
    await userEvent.click(screen.getByRole("button", { name: "Análises anteriores" }));
    expect(screen.queryByRole("region", { name: "Análises anteriores" })).toBeNull();
    expect(conversation().hidden).toBe(false);
  });

  it("opens a row read-only, goes back, and deletes after the confirmation", async () => {
    h.cloud.on("GET /api/conversa/historico", { json: { conversas: rows } });
    h.cloud.on("GET /api/conversa/historico/h1", {
      json: {
        tela: [
          { role: "user", content: "Qual a multa?", imagens: 1 },
          { role: "assistant", content: "~~1%~~ 2%" },
        ],
      },
    });
    h.cloud.on("DELETE /api/conversa/historico/h2", { json: { ok: true } });
    h.cloud.on("DELETE /api/conversa/historico/h1", {
      status: 404,
      json: { detail: "Análise não encontrada." },
    });
    await openPanel();
    await userEvent.click(screen.getByRole("button", { name: "Análises anteriores" }));
    const history = await screen.findByRole("region", { name: "Análises anteriores" });
    await userEvent.click(
      await within(history).findByRole("button", { name: "Prazos dos contratos" }),
    );
    await within(history).findByText("Qual a multa?");
    expect(within(history).getByText("05/03, 09:07 — só leitura")).toBeTruthy();
    expect(within(history).getByText("1 imagem(ns) anexada(s)")).toBeTruthy();
    expect(history.querySelector("del")?.textContent).toBe("1%");
    expect(within(history).queryByPlaceholderText("Buscar nas análises…")).toBeNull();
    await userEvent.click(within(history).getByRole("button", { name: "Voltar à lista" }));

    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const trash = () =>
      within(history).getAllByRole("button", { name: "Apagar esta análise do histórico" });
    await userEvent.click(trash()[1]);
    expect(confirm).toHaveBeenCalledWith(
      'Apagar a análise "(sem título)" do histórico? Não dá para desfazer.',
    );
    expect(h.cloud.requests.some((r) => r.method === "DELETE")).toBe(false);
    confirm.mockReturnValue(true);
    await userEvent.click(trash()[1]);
    await waitFor(() => expect(trash()).toHaveLength(1));
    await userEvent.click(trash()[0]);
    // the failure shows where the user is looking, and the row stays
    expect((await within(history).findByRole("alert")).textContent).toBe("Análise não encontrada.");
    expect(trash()).toHaveLength(1);
  });
});
