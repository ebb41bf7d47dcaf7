import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NameModelState, ProtectionState } from "../../core/api";
import { ServiceError, setChannelMode, workerApi } from "../../core/testing/storeServices";
import { appStore } from "../../core/store";
import { initialState } from "../../core/store/state";
import { ProtectionControl } from "./ProtectionControl";

const FOLDER = "/casos";
const pristine = appStore.getState();

const estado = (fields: Partial<ProtectionState> = {}): ProtectionState => ({
  chave_ativa: true,
  nivel: "padrao",
  niveis: ["desligada", "padrao", "rigoroso"],
  ...fields,
});
const modelo = (fields: Partial<NameModelState> = {}): NameModelState => ({
  disponivel: false,
  tamanho_aproximado_mb: 3.4,
  ...fields,
});

function worker(
  state: ProtectionState | Error,
  model: NameModelState = modelo(),
  nomes: string[] = [],
) {
  return {
    estado:
      state instanceof Error
        ? vi.spyOn(workerApi, "protecaoEstado").mockRejectedValue(state)
        : vi.spyOn(workerApi, "protecaoEstado").mockResolvedValue(state),
    glossario: vi.spyOn(workerApi, "protecaoGlossario").mockResolvedValue({ nomes }),
    modelo: vi.spyOn(workerApi, "protecaoModelo").mockResolvedValue(model),
  };
}

async function show() {
  render(<ProtectionControl />);
  // every load ends in a state with something on screen, or in nothing at all
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const gear = () => screen.getByRole("button", { name: "Ajustes da proteção de dados" });
const popover = () => screen.getByRole("dialog", { name: "Proteção de dados" });

beforeEach(() => {
  appStore.setState(
    {
      ...pristine,
      ...initialState(),
      scope: { root_path: FOLDER, allowed_paths: [], autonomy_level: "ask_on_irreversible" },
    },
    true,
  );
  setChannelMode(true, FOLDER);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setChannelMode(false, null);
  appStore.setState(pristine, true);
});

describe("states", () => {
  it("shows nothing and asks the worker nothing outside channel mode", async () => {
    setChannelMode(false, null);
    const calls = worker(estado());
    const { container } = render(<ProtectionControl />);
    await act(async () => {});
    expect(container.innerHTML).toBe("");
    expect(calls.estado).not.toHaveBeenCalled();
  });

  it.each([
    [
      "switched off on this computer",
      estado({ chave_ativa: false }),
      "Proteção: desligada — clique para ligar",
      "A proteção de dados está desligada. Clique para ligar — você escolhe o nível (Padrão/Rigoroso) a seguir, por pasta.",
    ],
    [
      "a folder the worker has not authorised",
      new ServiceError("Pasta não autorizada.", 403),
      "Proteção: indisponível — clique para verificar de novo",
      "Não foi possível confirmar a proteção de dados: a pasta não está autorizada neste computador. Trate como desprotegido. Clique para verificar de novo.",
    ],
    [
      "a worker that does not answer",
      new TypeError("Failed to fetch"),
      "Proteção: indisponível — clique para verificar de novo",
      "Não foi possível confirmar a proteção de dados: o worker local não respondeu. Trate como desprotegido. Clique para verificar de novo.",
    ],
  ])("%s", async (_name, answer, text, title) => {
    worker(answer);
    await show();
    const button = screen.getByRole("button", { name: text });
    expect(button.getAttribute("title")).toBe(title);
    expect(button.className).toBe("protecao-estado alerta protecao-estado-clicavel");
  });

  it.each([
    ["padrao", false, true],
    ["rigoroso", false, true],
    ["rigoroso", true, false],
    ["desligada", false, false],
  ] as const)(
    "level %s with the model installed %s warns about the model: %s",
    async (nivel, disponivel, warns) => {
      worker(estado({ nivel }), modelo({ disponivel }));
      await show();
      expect(gear().classList.contains("aviso")).toBe(warns);
      expect(gear().getAttribute("title")).toBe(
        warns
          ? "Glossário de nomes e modelo de nomes (modelo não instalado)"
          : "Glossário de nomes e modelo de nomes",
      );
      await userEvent.click(gear());
      expect(
        within(popover()).queryByRole("button", { name: "Baixar modelo de nomes (~3 MB)" }) !==
          null,
      ).toBe(warns);
    },
  );

  it.each([
    [undefined, ["Desligada", "Padrão", "Rigoroso"]],
    [[], ["Desligada", "Padrão", "Rigoroso"]],
    [
      ["padrao", "rigoroso"],
      ["Padrão", "Rigoroso"],
    ],
  ])("offered levels %j give the options %j", async (niveis, labels) => {
    worker(estado({ niveis: niveis as ProtectionState["niveis"] }));
    await show();
    const select = screen.getByRole("combobox", { name: "Nível de proteção de dados" });
    expect(
      within(select)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(labels);
    expect(select.closest("label")?.getAttribute("title")).toBe(
      "Padrão: CPF, CNPJ, cartão, e-mail, telefone, documentos (RG, CNH, CRM, OAB, processo, conta...) e nomes são trocados por chaves antes de ir à nuvem.",
    );
  });

  it("switching on reloads into the active state; switching off goes back", async () => {
    const calls = worker(estado({ chave_ativa: false }));
    const geral = vi.spyOn(workerApi, "protecaoDefinirGeral").mockResolvedValue({});
    await show();
    calls.estado.mockResolvedValue(estado({ nivel: "rigoroso" }));
    await userEvent.click(screen.getByRole("button", { name: /Proteção: desligada/ }));
    const select = await screen.findByRole("combobox", { name: "Nível de proteção de dados" });
    expect((select as HTMLSelectElement).value).toBe("rigoroso");
    expect(geral).toHaveBeenLastCalledWith(true);

    await userEvent.click(gear());
    calls.estado.mockResolvedValue(estado({ chave_ativa: false }));
    await userEvent.click(
      within(popover()).getByRole("button", { name: "Desligar proteção neste computador" }),
    );
    await screen.findByRole("button", { name: "Proteção: desligada — clique para ligar" });
    expect(geral).toHaveBeenLastCalledWith(false);
  });

  it("a failed switch-on shows its message below the button", async () => {
    worker(estado({ chave_ativa: false }));
    vi.spyOn(workerApi, "protecaoDefinirGeral").mockRejectedValue(new Error("Worker ocupado"));
    await show();
    await userEvent.click(screen.getByRole("button", { name: /Proteção: desligada/ }));
    expect((await screen.findByRole("alert")).textContent).toBe("Worker ocupado");
  });

  it("a refused level change keeps the level and opens the pop-over with the message", async () => {
    worker(estado({ nivel: "padrao" }));
    vi.spyOn(workerApi, "protecaoNivel").mockRejectedValue(new Error("Nível recusado"));
    await show();
    const select = screen.getByRole("combobox", { name: "Nível de proteção de dados" });
    await userEvent.selectOptions(select, "rigoroso");
    expect(await within(popover()).findByText("Nível recusado")).toBeTruthy();
    expect((select as HTMLSelectElement).value).toBe("padrao");
  });

  it("the pop-over closes on Escape and on a press outside the control", async () => {
    worker(estado());
    await show();
    await userEvent.click(gear());
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(gear());
    await userEvent.click(document.body);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("glossary", () => {
  it.each([
    [
      "trimmed non-empty lines",
      "  Ana Lima  \n\n Bruno\n\n",
      ["Ana Lima", "Bruno"],
      "Glossário salvo (2 nomes).",
    ],
    [
      "repeated names once",
      "Ana\nBruno\n Ana ",
      ["Ana", "Bruno"],
      "Glossário salvo (2 nomes). Nomes repetidos ficaram uma vez só.",
    ],
    ["an empty glossary", " \n", [], "Glossário salvo (0 nomes)."],
  ])("saves %s", async (_name, typed, sent, message) => {
    worker(estado(), modelo(), ["Antigo"]);
    const save = vi
      .spyOn(workerApi, "protecaoSalvarGlossario")
      .mockImplementation(async (_pasta, nomes) => ({ nomes }));
    await show();
    await userEvent.click(gear());
    const field = within(popover()).getByRole("textbox", {
      name: "Glossário de nomes (um por linha: pacientes, clientes, familiares)",
    }) as HTMLTextAreaElement;
    expect(field.value).toBe("Antigo");
    await userEvent.clear(field);
    if (typed) await userEvent.type(field, typed.replace(/\n/g, "{Enter}"));
    await userEvent.click(within(popover()).getByRole("button", { name: "Salvar glossário" }));
    expect(await within(popover()).findByText(message)).toBeTruthy();
    expect(save).toHaveBeenCalledWith(FOLDER, sent);
    expect(field.value).toBe(sent.join("\n"));
  });

  it.each([
    [
      "a name too long for the worker",
      `Ana\n${"x".repeat(201)}`,
      /é longo demais.*Nada foi salvo\.$/,
    ],
    [
      "too many names",
      Array.from({ length: 5001 }, (_, i) => `N${i}`).join("\n"),
      /até 5\.000 nomes\. Nada foi salvo\.$/,
    ],
  ])("refuses %s whole and keeps the text", async (_name, typed, message) => {
    worker(estado());
    const save = vi.spyOn(workerApi, "protecaoSalvarGlossario");
    await show();
    await userEvent.click(gear());
    const field = within(popover()).getByRole("textbox") as HTMLTextAreaElement;
    act(() => {
      const setValue = Object.getOwnPropertyDescriptor(
        HTMLTextAreaElement.prototype,
        "value",
      )!.set!;
      setValue.call(field, typed);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await userEvent.click(within(popover()).getByRole("button", { name: "Salvar glossário" }));
    expect(within(popover()).getByRole("status").textContent).toMatch(message);
    expect(save).not.toHaveBeenCalled();
    expect(field.value).toBe(typed);
  });

  it("a failed save shows the worker's message and keeps the text", async () => {
    worker(estado());
    vi.spyOn(workerApi, "protecaoSalvarGlossario").mockRejectedValue(new Error("Disco cheio"));
    await show();
    await userEvent.click(gear());
    const field = within(popover()).getByRole("textbox") as HTMLTextAreaElement;
    await userEvent.type(field, "Ana");
    await userEvent.click(within(popover()).getByRole("button", { name: "Salvar glossário" }));
    expect(await within(popover()).findByText("Disco cheio")).toBeTruthy();
    expect(field.value).toBe("Ana");
  });
});

describe("name model download", () => {
  it.each([
    [{ disponivel: true, erro: null }, "Modelo de nomes instalado."],
    [
      { disponivel: false, erro: "O serviço não entregou o modelo de nomes (status 502)." },
      "O serviço não entregou o modelo de nomes (status 502).",
    ],
    [{ disponivel: false, erro: null }, "Não foi possível baixar o modelo."],
  ])("answer %j reads %j", async (answer, message) => {
    const calls = worker(estado());
    vi.spyOn(workerApi, "protecaoBaixarModelo").mockResolvedValue(answer);
    await show();
    await userEvent.click(gear());
    calls.modelo.mockResolvedValue(modelo({ disponivel: answer.disponivel }));
    await userEvent.click(
      within(popover()).getByRole("button", { name: "Baixar modelo de nomes (~3 MB)" }),
    );
    expect(await within(popover()).findByText(message)).toBeTruthy();
    // reloaded: an installed model leaves no download to offer
    expect(
      within(popover()).queryByRole("button", { name: /Baixar modelo de nomes/ }) === null,
    ).toBe(answer.disponivel);
  });

  it("shows the progress the worker reports while the download runs", async () => {
    const calls = worker(estado());
    let finish: (answer: { disponivel: boolean; erro: string | null }) => void = () => {};
    vi.spyOn(workerApi, "protecaoBaixarModelo").mockImplementation(
      () => new Promise((resolve) => (finish = resolve)),
    );
    await show();
    await userEvent.click(gear());
    calls.modelo.mockResolvedValue(
      modelo({ baixando: true, recebidos: 1_572_864, total: 3_565_158 }),
    );
    const button = within(popover()).getByRole("button", { name: /Baixar modelo de nomes/ });
    await userEvent.click(button);
    expect(within(popover()).getByRole("status").textContent).toBe("Baixando o modelo de nomes…");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(await within(popover()).findByText("1,5 MB de 3,4 MB (44%)")).toBeTruthy();
    const bar = within(popover()).getByRole("progressbar", {
      name: "Progresso do download do modelo de nomes",
    }) as HTMLProgressElement;
    expect([bar.value, bar.max]).toEqual([1_572_864, 3_565_158]);

    calls.modelo.mockResolvedValue(modelo({ disponivel: true }));
    await act(async () => finish({ disponivel: true, erro: null }));
    expect(await within(popover()).findByText("Modelo de nomes instalado.")).toBeTruthy();
    expect(within(popover()).queryByRole("progressbar")).toBeNull();
  });
});
