import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { ModelProfile } from "../../core/api";
import { appStore, type AppStore, type ProfileTestResult } from "../../core/store";
import { initialState } from "../../core/store/state";
import { ProfilesView } from "./ProfilesView";
import { sampleProfile } from "./testProfile";

const pristine = appStore.getState();

const profile = (fields: Partial<ModelProfile>): ModelProfile =>
  sampleProfile({ context_window_tokens: 64000, ...fields });

let actions: {
  [
    K in
      | "refreshModelProfiles"
      | "saveModelProfile"
      | "deleteModelProfile"
      | "activateModelProfile"
      | "testModelProfile"
      | "testSavedModelProfile"
      | "discoverModels"
  ]: ReturnType<typeof vi.fn>;
};

function show(profiles: ModelProfile[], active: string | null = null) {
  act(() =>
    appStore.setState({
      modelProfiles: profiles,
      status: { active_backend: active } as AppStore["status"],
    }),
  );
  return render(<ProfilesView />);
}

beforeEach(() => {
  actions = {
    refreshModelProfiles: vi.fn(async () => {}),
    saveModelProfile: vi.fn(async () => {}),
    deleteModelProfile: vi.fn(async () => {}),
    activateModelProfile: vi.fn(async () => {}),
    testModelProfile: vi.fn(async () => ({ ok: true, response: "ok", error: null })),
    testSavedModelProfile: vi.fn(async () => ({ ok: true, response: "ok", error: null })),
    discoverModels: vi.fn(async () => ({ models: [], error: null })),
  };
  appStore.setState({ ...pristine, ...initialState(), ...actions } as AppStore, true);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  appStore.setState(pristine, true);
});

const card = (label: string) => screen.getByRole("article", { name: label });
const formCard = () => screen.getByRole("form", { name: "Perfil de modelo" });
const field = (name: string) => within(formCard()).getByLabelText(name);

describe("profile list", () => {
  it("reloads on opening and says when there is nothing yet", () => {
    show([]);
    expect(actions.refreshModelProfiles).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Nenhum perfil de modelo configurado ainda.")).toBeTruthy();
  });

  it("only the active card carries the badge, only the others offer activation", async () => {
    show(
      [
        profile({ id: "p1", label: "Ativo" }),
        profile({ id: "p2", label: "Outro", has_api_key: false }),
      ],
      "p1",
    );
    const active = within(card("Ativo"));
    const other = within(card("Outro"));
    expect(active.getByText("ativo")).toBeTruthy();
    expect(active.queryByRole("button", { name: "Ativar este perfil" })).toBeNull();
    expect(other.queryByText("ativo")).toBeNull();
    expect(card("Ativo").textContent).toContain(
      "OpenAI-compatible (DeepSeek, GLM, OpenAI...) · modelo deepseek-chat · chave configurada · contexto 64.000 tokens",
    );
    expect(card("Outro").textContent).toContain(" · sem chave");
    await userEvent.click(other.getByRole("button", { name: "Ativar este perfil" }));
    expect(actions.activateModelProfile).toHaveBeenCalledWith("p2");
  });

  it.each([
    [false, 0],
    [true, 1],
  ])("removing asks first (consent: %s)", async (consent, calls) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(consent);
    show([profile({ label: "Produção" })]);
    await userEvent.click(within(card("Produção")).getByRole("button", { name: "Remover" }));
    expect(confirm).toHaveBeenCalledWith('Remover o perfil "Produção"?');
    expect(actions.deleteModelProfile).toHaveBeenCalledTimes(calls);
  });

  it.each([
    [{ ok: true, response: "ok", error: null }, 'respondeu: "ok"'],
    [{ ok: false, response: "", error: "HTTP 401: chave inválida" }, "HTTP 401: chave inválida"],
    [{ ok: false, response: "", error: null }, "falhou"],
  ])("a card's test shows the service's answer (%j)", async (answer, text) => {
    let finish: (r: ProfileTestResult) => void = () => {};
    actions.testSavedModelProfile.mockImplementation(() => new Promise((r) => (finish = r)));
    show([profile({})]);
    await userEvent.click(within(card("DeepSeek")).getByRole("button", { name: "Testar conexão" }));
    expect(within(card("DeepSeek")).getByRole("button", { name: "Testando…" })).toHaveProperty(
      "disabled",
      true,
    );
    await act(async () => finish(answer));
    expect(within(card("DeepSeek")).getByRole("status").textContent).toBe(text);
    expect(actions.testSavedModelProfile).toHaveBeenCalledWith("p1");
  });
  it("an Ollama profile whose test failed lists what is installed, one click from an edit", async () => {
    actions.testSavedModelProfile.mockResolvedValue({
      ok: false,
      response: "",
      error: "sem modelo",
    });
    actions.discoverModels.mockResolvedValue({ models: ["llama3.2"], error: null });
    show([
      profile({
        label: "Local",
        wire_format: "ollama",
        base_url: "http://127.0.0.1:11434",
        has_api_key: false,
      }),
    ]);
    const local = within(card("Local"));
    expect(card("Local").textContent).not.toContain("chave");
    expect(
      local.queryByRole("button", { name: "Ver modelos instalados neste Ollama agora" }),
    ).toBeNull();
    await userEvent.click(local.getByRole("button", { name: "Testar conexão" }));
    await userEvent.click(
      await local.findByRole("button", { name: "Ver modelos instalados neste Ollama agora" }),
    );
    expect(actions.discoverModels).toHaveBeenCalledWith("ollama", "http://127.0.0.1:11434", "");
    await userEvent.click(
      await local.findByTitle("Editar este perfil já preenchido com este modelo"),
    );
    expect(within(formCard()).getByText("Editar perfil")).toBeTruthy();
    expect((field("Modelo") as HTMLInputElement).value).toBe("llama3.2");
    expect(within(formCard()).queryByLabelText("Chave de API")).toBeNull();
  });
});

describe("profile form", () => {
  it.each([
    [
      "OpenAI-compatible (DeepSeek, GLM, OpenAI...)",
      ["Chave de API", "Raciocínio:", "Teto de raciocínio"],
      [],
    ],
    [
      "Anthropic (Claude)",
      ["Chave de API", "Busca na internet (nativa da Anthropic — sem custo/chave extra)"],
      ["Raciocínio:"],
    ],
    [
      "Ollama (local)",
      [],
      [
        "Chave de API",
        "Raciocínio:",
        "Busca na internet (nativa da Anthropic — sem custo/chave extra)",
      ],
    ],
  ])("the %s format shows its own fields", async (format, shown, hidden) => {
    show([]);
    await userEvent.selectOptions(field("Formato do protocolo"), format);
    for (const name of shown) expect(field(name)).toBeTruthy();
    for (const name of hidden) expect(within(formCard()).queryByLabelText(name)).toBeNull();
  });

  it("the Ollama preset fills the address and lists the installed models at once", async () => {
    actions.discoverModels.mockResolvedValue({ models: ["llama3.2", "qwen3:8b"], error: null });
    show([]);
    await userEvent.selectOptions(
      field("Provedor conhecido (preenche URL e formato)"),
      "Ollama (local)",
    );
    expect(actions.discoverModels).toHaveBeenCalledWith("ollama", "http://localhost:11434", null);
    expect((field("URL do endpoint") as HTMLInputElement).value).toBe("http://localhost:11434");
    expect(screen.getByText("2 modelo(s) encontrado(s) — clique para preencher:")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "qwen3:8b" }));
    expect((field("Modelo") as HTMLInputElement).value).toBe("qwen3:8b");
  });

  it("a submit without a label sends nothing and keeps what was typed", async () => {
    show([]);
    await userEvent.type(field("URL do endpoint"), "http://127.0.0.1:9/v1");
    await userEvent.type(field("Modelo"), "m1");
    await userEvent.click(screen.getByRole("button", { name: "Adicionar" }));
    expect(actions.saveModelProfile).not.toHaveBeenCalled();
    expect((field("URL do endpoint") as HTMLInputElement).value).toBe("http://127.0.0.1:9/v1");
    expect((field("Modelo") as HTMLInputElement).value).toBe("m1");
  });

  it("editing never shows the stored key, and an empty key field keeps it", async () => {
    show([profile({ label: "Prod", context_window_tokens: 64000 })]);
    await userEvent.click(within(card("Prod")).getByRole("button", { name: "Editar" }));
    expect(within(formCard()).getByText("Editar perfil")).toBeTruthy();
    const key = field("Chave de API") as HTMLInputElement;
    expect([key.type, key.value, key.placeholder]).toEqual([
      "password",
      "",
      "deixe em branco para manter a atual",
    ]);
    await userEvent.clear(field("Janela de contexto (tokens)"));
    await userEvent.click(screen.getByRole("button", { name: "Salvar" }));
    const [payload, id] = actions.saveModelProfile.mock.calls[0];
    expect(id).toBe("p1");
    expect(payload).not.toHaveProperty("api_key");
    expect(payload).toMatchObject({ context_window_tokens: null, supports_vision: false });
    // back to adding, whatever the save's outcome
    expect(await within(formCard()).findByText("Adicionar perfil")).toBeTruthy();
    expect((field("Nome do perfil") as HTMLInputElement).value).toBe("");
  });

  it("the form's test sends the key as typed and shows a refusal in its words", async () => {
    actions.testModelProfile.mockResolvedValue({ ok: false, response: "", error: "HTTP 401" });
    show([]);
    const test = () => within(formCard()).getByRole("button", { name: "Testar conexão" });
    await userEvent.type(field("URL do endpoint"), "http://127.0.0.1:9/v1/chat/completions");
    await userEvent.type(field("Modelo"), "roteiro-1");
    expect(test()).toHaveProperty("disabled", true);
    await userEvent.type(field("Chave de API"), "sk-errada");
    await userEvent.click(test());
    expect(actions.testModelProfile).toHaveBeenCalledWith({
      wire_format: "openai-compatible",
      base_url: "http://127.0.0.1:9/v1/chat/completions",
      model: "roteiro-1",
      api_key: "sk-errada",
    });
    expect((await within(formCard()).findByRole("status")).textContent).toBe("HTTP 401");
    expect((field("Chave de API") as HTMLInputElement).value).toBe("sk-errada");
  });

  it("a test's result is scrolled into view when it arrives", async () => {
    const scrolled: Element[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = vi.fn(function (this: Element) {
      scrolled.push(this);
    });
    onTestFinished(() => {
      Element.prototype.scrollIntoView = original;
    });
    show([profile({})]);
    await userEvent.type(field("URL do endpoint"), "http://127.0.0.1:9/v1");
    await userEvent.type(field("Modelo"), "m1");
    await userEvent.type(field("Chave de API"), "sk-1");
    await userEvent.click(within(formCard()).getByRole("button", { name: "Testar conexão" }));
    const result = await within(formCard()).findByRole("status");
    expect(scrolled).toEqual([result]);
    await userEvent.click(within(card("DeepSeek")).getByRole("button", { name: "Testar conexão" }));
    const cardResult = await within(card("DeepSeek")).findByRole("status");
    expect(scrolled).toEqual([result, cardResult]);
  });

  it.each(["Adicionar", "Cancelar"])(
    "%s clears the discovered models with the form",
    async (button) => {
      actions.discoverModels.mockResolvedValue({ models: ["m1", "m2"], error: null });
      show([profile({ label: "Prod" })]);
      if (button === "Cancelar") {
        await userEvent.click(within(card("Prod")).getByRole("button", { name: "Editar" }));
      } else {
        await userEvent.type(field("Nome do perfil"), "Novo");
        await userEvent.type(field("URL do endpoint"), "http://127.0.0.1:9/v1");
        await userEvent.type(field("Modelo"), "m1");
      }
      await userEvent.type(field("Chave de API"), "sk-1");
      await userEvent.click(within(formCard()).getByRole("button", { name: "Buscar modelos" }));
      const found = "2 modelo(s) encontrado(s) — clique para preencher:";
      expect(await within(formCard()).findByText(found)).toBeTruthy();
      await userEvent.click(within(formCard()).getByRole("button", { name: button }));
      expect(await within(formCard()).findByText("Adicionar perfil")).toBeTruthy();
      expect(within(formCard()).queryByText(found)).toBeNull();
      expect(within(formCard()).queryByRole("button", { name: "m2" })).toBeNull();
    },
  );
});
