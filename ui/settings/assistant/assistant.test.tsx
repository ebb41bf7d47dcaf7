import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, type AppStore } from "../../core/store";
import { initialState } from "../../core/store/state";
import { AssistantView } from "./AssistantView";
import { PROVIDER_PRESETS } from "../profiles/providers";
import { fileCaption, formatBytes, INITIAL_STATUS, readStatus, sealOf } from "./setupStatus";

const pristine = appStore.getState();

let actions: {
  [
    K in
      | "assistantEnabled"
      | "setAssistantEnabled"
      | "startAssistantSetup"
      | "assistantSetupStatus"
      | "assistantHardware"
      | "configureProviderQuickly"
      | "askAssistant"
  ]: ReturnType<typeof vi.fn>;
};

beforeEach(() => {
  actions = {
    assistantEnabled: vi.fn(async () => true),
    setAssistantEnabled: vi.fn(async (on: boolean) => on),
    startAssistantSetup: vi.fn(async () => ({ status: "downloading", passo: 1 })),
    assistantSetupStatus: vi.fn(async () => ({ status: "not_started" })),
    assistantHardware: vi.fn(async () => ({
      cpu_count: 8,
      ram_total_gb: 16,
      gpu_free_vram_gb: null,
    })),
    configureProviderQuickly: vi.fn(async () => ({ ok: true, label: "GLM (Z.ai)", error: null })),
    askAssistant: vi.fn(async () => ({ reply: "Abra as configurações." })),
  };
  appStore.setState({ ...pristine, ...initialState(), ...actions } as AppStore, true);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  appStore.setState(pristine, true);
});

async function show(record: Record<string, unknown>) {
  actions.assistantSetupStatus.mockResolvedValue(record);
  render(<AssistantView />);
  await act(async () => {});
}

const sealText = () => document.querySelector(".setup-selo")?.textContent;
const button = (name: string) => screen.queryByRole("button", { name });

describe("set-up status on screen", () => {
  it.each([
    ["not_started", "não instalado", "neutro", true, false],
    ["downloading", "instalando", "andamento", false, true],
    ["extracting", "instalando", "andamento", false, true],
    ["starting", "iniciando", "andamento", false, true],
    ["ready", "pronto", "ok", false, false],
    ["error", "falhou", "erro", false, false],
    ["disabled", "desligado", "neutro", false, false],
    ["quebrado", "não instalado", "neutro", false, false],
  ])("%s reads %s", async (status, seal, tone, installs, progress) => {
    await show({ status, passo: 2, passo_label: "Baixando" });
    expect(sealText()).toBe(seal);
    expect(document.querySelector(".setup-selo")?.className).toBe(`setup-selo ${tone}`);
    expect(!!button("Instalar assistente local")).toBe(installs);
    expect(!!document.querySelector(".setup-progresso")).toBe(progress);
    expect(!!screen.queryByText("Conversar com o assistente local")).toBe(status === "ready");
    expect(!!document.querySelector(".setup-intro")).toBe(status !== "ready");
  });

  it.each([
    [
      { bytes_downloaded: 2469606195, bytes_total: 4939212390 },
      "modelo.gguf — 2.30 GB de 4.60 GB (50%)",
      50,
    ],
    [
      { bytes_downloaded: 524288000, bytes_total: 1048576000 },
      "modelo.gguf — 500 MB de 1000 MB (50%)",
      50,
    ],
    [{ bytes_downloaded: 10, bytes_total: 0 }, "modelo.gguf", 0],
    [{ bytes_downloaded: 900, bytes_total: 800 }, "modelo.gguf — 0 MB de 0 MB (100%)", 100],
  ])("download figures %j", async (bytes, caption, percent) => {
    await show({ status: "downloading", arquivo_label: "modelo.gguf", ...bytes });
    expect(document.querySelector(".setup-barra-legenda")?.textContent).toBe(caption);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe(String(percent));
  });

  it.each([
    [{ passo: 3, passo_total: 8, passo_label: "" }, "Passo 3 de 8: preparando…"],
    [
      { passo: 4, passo_total: 8, passo_label: "Conferindo o arquivo" },
      "Passo 4 de 8: Conferindo o arquivo",
    ],
  ])("the step line (%j)", async (step, line) => {
    await show({ status: "extracting", ...step });
    expect(document.querySelector(".setup-passo")?.textContent?.trim()).toBe(line);
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("byte sizes switch to gigabytes at 1024³", () => {
    expect([formatBytes(1024 ** 3 - 1), formatBytes(1024 ** 3)]).toEqual(["1024 MB", "1.00 GB"]);
    expect(fileCaption({ ...INITIAL_STATUS, arquivo_label: "a", bytes_total: 0 })).toBe("a");
    expect(readStatus({})).toEqual(INITIAL_STATUS);
    expect(sealOf("x")).toEqual(sealOf("not_started"));
  });

  it("an error shows its hint, retries at once as downloading, and copies the log", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const log = [
      { ts: "10:00:01", nivel: "ok", texto: "Pasta pronta" },
      { ts: "10:00:09", nivel: "erro", texto: "Soma não confere" },
    ];
    await show({ status: "error", error: "Arquivo corrompido", error_hint: "Tente de novo.", log });
    expect(document.querySelector(".setup-erro-titulo")?.textContent?.trim()).toBe(
      "Arquivo corrompido",
    );
    expect(screen.getByText("Tente de novo.")).toBeTruthy();
    expect(
      [...screen.getByRole("log", { name: "Log da instalação" }).children].map((l) => l.className),
    ).toEqual(["setup-log-linha ok", "setup-log-linha erro"]);
    await userEvent.click(button("Copiar log")!);
    expect(writeText).toHaveBeenCalledWith(
      "10:00:01 [ok] Pasta pronta\n10:00:09 [erro] Soma não confere",
    );
    expect(button("Copiado")).toBeTruthy();
    let finish: (r: Record<string, unknown>) => void = () => {};
    actions.startAssistantSetup.mockImplementation(() => new Promise((r) => (finish = r)));
    await userEvent.click(button("Tentar de novo")!);
    expect(sealText()).toBe("instalando");
    expect(screen.queryByText("Arquivo corrompido")).toBeNull();
    await act(async () => finish({ status: "downloading", passo: 2, passo_label: "Baixando" }));
    expect(document.querySelector(".setup-passo")?.textContent?.trim()).toBe(
      "Passo 2 de 8: Baixando",
    );
  });

  it("polls every second while open and on, and not while off", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await show({ status: "downloading" });
    const before = actions.assistantSetupStatus.mock.calls.length;
    await act(async () => vi.advanceTimersByTime(3_000));
    expect(actions.assistantSetupStatus.mock.calls.length - before).toBe(3);
    await userEvent.click(button("Desligar assistente")!);
    expect(actions.setAssistantEnabled).toHaveBeenCalledWith(false);
    expect(
      screen.getByText(
        "O assistente está desligado. Ele não ocupa memória enquanto estiver assim.",
      ),
    ).toBeTruthy();
    const off = actions.assistantSetupStatus.mock.calls.length;
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(actions.assistantSetupStatus.mock.calls.length).toBe(off);
    await userEvent.click(button("Ligar assistente")!);
    expect(actions.setAssistantEnabled).toHaveBeenLastCalledWith(true);
    expect(button("Desligar assistente")).toBeTruthy();
  });
});

describe("chat with the assistant", () => {
  it.each([
    [{ reply: "Abra as configurações." }, "Abra as configurações."],
    [{ error: "O assistente não respondeu." }, "O assistente não respondeu."],
    [{}, "(sem resposta)"],
    [new Error("Falha de rede"), "Erro: Falha de rede"],
  ])("an answer of %j reads %j", async (answer, text) => {
    if (answer instanceof Error) actions.askAssistant.mockRejectedValue(answer);
    else actions.askAssistant.mockResolvedValue(answer);
    await show({ status: "ready" });
    expect(screen.getByText(/Pronto para ajudar/)).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "Pergunta ao assistente" });
    await userEvent.type(field, "  como configuro?  {Enter}");
    expect(actions.askAssistant).toHaveBeenCalledWith("como configuro?");
    const lines = [...document.querySelectorAll(".ask-user-answer")].map((p) => p.textContent);
    expect(lines).toEqual(["Você: como configuro?", `Assistente: ${text}`]);
    expect((field as HTMLInputElement).value).toBe("");
  });

  it("a blank question sends nothing", async () => {
    await show({ status: "ready" });
    await userEvent.type(
      screen.getByRole("textbox", { name: "Pergunta ao assistente" }),
      "   {Enter}",
    );
    expect(actions.askAssistant).not.toHaveBeenCalled();
  });
});

const provider = () => screen.getByRole("combobox", { name: "Provedor" }) as HTMLSelectElement;
const input = (placeholder: string) =>
  screen.queryByPlaceholderText(placeholder) as HTMLInputElement | null;
const save = () => screen.getByRole("button", { name: /Testar e salvar/ });

describe("quick provider form", () => {
  it.each([
    [
      { cpu_count: 2, ram_total_gb: 23.540103912353516, gpu_free_vram_gb: null },
      "2 núcleos · 23,5 GB de RAM · sem GPU NVIDIA detectada",
    ],
    [
      { cpu_count: 16, ram_total_gb: 64, gpu_free_vram_gb: 7.25 },
      "16 núcleos · 64 GB de RAM · 7,3 GB de VRAM livre",
    ],
  ])("the machine's figures %j", async (figures, line) => {
    actions.assistantHardware.mockResolvedValue(figures);
    await show({ status: "not_started" });
    expect(document.querySelector(".cfg-hardware")?.textContent?.trim()).toBe(line);
  });

  it("offers the model profile presets and one more entry, after the hardware line", async () => {
    await show({ status: "not_started" });
    expect([...provider().options].map((o) => o.textContent)).toEqual([
      "Escolha um provedor…",
      ...PROVIDER_PRESETS.map((p) => p.label),
      "Outro (compativel com OpenAI)",
    ]);
    expect(document.querySelector(".cfg-hardware")?.textContent?.trim()).toBe(
      "8 núcleos · 16 GB de RAM · sem GPU NVIDIA detectada",
    );
  });

  it.each([
    ["glm", "glm-4.5", "https://api.z.ai/api/paas/v4/chat/completions", "GLM (Z.ai)", true],
    ["ollama", "", "http://localhost:11434", "Ollama (local)", false],
    ["outro", "", "", "Outro (compativel com OpenAI)", true],
  ])("choosing %s fills model, URL and name", async (id, model, url, name, key) => {
    await show({ status: "not_started" });
    await userEvent.selectOptions(provider(), id);
    expect(input("nome do modelo")!.value).toBe(model);
    expect(input("https://…")!.value).toBe(url);
    expect(input("como aparecerá na lista")!.value).toBe(name);
    expect(!!input("cole a chave aqui")).toBe(key);
    await userEvent.selectOptions(provider(), "");
    expect(input("nome do modelo")).toBeNull();
    expect(save()).toHaveProperty("disabled", true);
  });

  it.each([
    ["outro without URL", "outro", { model: "m", key: "k" }, true],
    ["outro without key", "outro", { model: "m", url: "https://x" }, true],
    ["outro complete", "outro", { model: "m", url: "https://x", key: "k" }, false],
    ["ollama needs no key", "ollama", { model: "llama3" }, false],
    ["glm with a blank key", "glm", { key: "   " }, true],
  ])("%s", async (_, id, typed: { model?: string; url?: string; key?: string }, disabled) => {
    await show({ status: "not_started" });
    await userEvent.selectOptions(provider(), id);
    if (typed.model) await userEvent.type(input("nome do modelo")!, typed.model);
    if (typed.url) await userEvent.type(input("https://…")!, typed.url);
    if (typed.key) await userEvent.type(input("cole a chave aqui")!, typed.key);
    expect(save()).toHaveProperty("disabled", disabled);
  });

  it.each([
    [
      { ok: true, label: "Meu GLM", error: null },
      'Perfil "Meu GLM" testado e salvo. Já é o modelo ativo.',
      "",
    ],
    [{ ok: false, label: null, error: "401 chave inválida" }, "401 chave inválida", " sk-1 "],
    [{ ok: false, label: null, error: null }, "O provedor recusou a conexão.", " sk-1 "],
  ])("the service's answer %j", async (answer, text, keyAfter) => {
    actions.configureProviderQuickly.mockResolvedValue(answer);
    await show({ status: "not_started" });
    await userEvent.selectOptions(provider(), "glm");
    await userEvent.type(input("cole a chave aqui")!, " sk-1 ");
    await userEvent.clear(input("como aparecerá na lista")!);
    await userEvent.type(input("como aparecerá na lista")!, " Meu GLM ");
    await userEvent.click(save());
    expect(actions.configureProviderQuickly).toHaveBeenCalledWith({
      wire_format: "openai-compatible",
      base_url: "https://api.z.ai/api/paas/v4/chat/completions",
      model: "glm-4.5",
      api_key: "sk-1",
      label: "Meu GLM",
    });
    const line = answer.ok ? screen.getByRole("status") : screen.getByRole("alert");
    expect(line.textContent?.trim()).toBe(text);
    expect(input("cole a chave aqui")!.value).toBe(keyAfter);
  });

  it("names its fields the way the profile form does, keeping its own classes", async () => {
    await show({ status: "not_started" });
    await userEvent.selectOptions(provider(), "glm");
    const fields = [...document.querySelectorAll(".configurar-provedor .campo-rotulado")];
    expect(fields.every((field) => field.classList.contains("cfg-campo"))).toBe(true);
    expect(fields.every((field) => field.querySelector(".cfg-rotulo.campo-nome"))).toBe(true);
    const names = fields.map((field) =>
      field.querySelector(".campo-nome")?.firstChild?.textContent?.trim(),
    );
    expect(names).toEqual([
      "Provedor",
      "Modelo",
      "Chave de API",
      "URL do endpoint",
      "Nome do perfil",
    ]);
  });

  it("the key page opens in a new window", async () => {
    await show({ status: "not_started" });
    await userEvent.selectOptions(provider(), "deepseek");
    const link = within(document.querySelector(".configurar-provedor") as HTMLElement).getByRole(
      "link",
      { name: "onde pegar?" },
    );
    expect([link.getAttribute("href"), link.getAttribute("target")]).toEqual([
      "https://platform.deepseek.com/api_keys",
      "_blank",
    ]);
  });
});
