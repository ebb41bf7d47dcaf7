import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it } from "vitest";
import type { Reply } from "../../core/testing/fakeServer";
import { viewBench } from "../viewHarness";

const bench = viewBench();
let ComponentsSection: typeof import("./ComponentsSection").ComponentsSection;
let OcrPrompt: typeof import("./OcrPrompt").OcrPrompt;
beforeAll(async () => {
  ({ ComponentsSection } = await import("./ComponentsSection"));
  ({ OcrPrompt } = await import("./OcrPrompt"));
});

const MISSING =
  "Leitura de documentos escaneados: ainda não instalada neste computador. Sem ela, o Zavo continua funcionando, só que de um jeito mais lento para esse tipo de documento.";
const READY = "Leitura de documentos escaneados: disponível.";
const PYTHON =
  "Um componente de cálculos avançados está em configuração automática — se isto persistir, tente reiniciar o aplicativo.";
const PROMPT = "Configurar leitura de documentos";

function serveStatus(...answers: Reply[]) {
  let calls = 0;
  bench.h.worker.on(
    "GET /dependencies/status",
    () => answers[Math.min(calls++, answers.length - 1)],
  );
}
const deps = (tesseract: boolean, python = true): Reply => ({ json: { tesseract, python } });
const statusCalls = () => bench.sent("GET /dependencies/status").length;

describe("system components", () => {
  it.each([
    [deps(true), [READY], false],
    [deps(false), [MISSING], true],
    [deps(true, false), [READY, PYTHON], false],
  ])("status %j: lines and the install button", async (reply, lines, button) => {
    serveStatus(reply);
    render(<ComponentsSection />);
    await screen.findByRole("heading", { name: "Componentes do sistema" });
    for (const line of lines) expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Instalar agora" }) !== null).toBe(button);
  });

  it("a failed status hides the whole section", async () => {
    serveStatus({ status: 500, json: { detail: "x" } });
    const { container } = render(<ComponentsSection />);
    await waitFor(() => expect(statusCalls()).toBe(1));
    await act(async () => undefined);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    {
      acao: "instalado",
      after: deps(true),
      info: "Pronto — a leitura de documentos escaneados já está disponível.",
      error: null,
    },
    {
      acao: "nenhuma",
      after: deps(false),
      info: null,
      error: "Esta instalação automática não está disponível nesta versão do Zavo.",
    },
    {
      acao: "sem_permissao",
      after: deps(false),
      info: null,
      error:
        "Não foi possível instalar agora. Isso não impede o uso do Zavo — documentos escaneados continuam sendo lidos, só que por um método alternativo, um pouco mais lento.",
    },
  ])("installing answered $acao", async ({ acao, after, info, error }) => {
    serveStatus(deps(false), after);
    const answer = bench.held<Reply>();
    bench.h.worker.on("POST /dependencies/tesseract/install", () => answer.reply);
    render(<ComponentsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Instalar agora" }));
    const busy = screen.getByRole("button", { name: "Instalando…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("Instalando — pode levar alguns segundos…");
    await act(async () => answer.release({ json: { acao } }));
    await waitFor(() => expect(statusCalls()).toBe(2));
    await waitFor(() => expect(screen.queryByRole("status")?.textContent ?? null).toBe(info));
    if (error) expect(screen.getByText(error).className).toContain("settings-error");
    expect(screen.queryByText(READY) !== null).toBe(acao === "instalado");
  });

  it("a failed install call shows its message and clears the progress line", async () => {
    serveStatus(deps(false));
    bench.h.worker.on("POST /dependencies/tesseract/install", {
      status: 500,
      json: { detail: "Falha ao iniciar o instalador" },
    });
    render(<ComponentsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Instalar agora" }));
    await screen.findByText("Falha ao iniciar o instalador");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "Instalar agora" })).toBeTruthy();
  });
});

describe("status-bar OCR prompt", () => {
  it.each([
    ["missing and not dismissed", null, deps(false), true, 1],
    ["installed", null, deps(true), false, 1],
    ["status unknown", null, { status: 500, json: { detail: "x" } }, false, 1],
    ["dismissed", "1", deps(false), false, 0],
  ] as [string, string | null, Reply, boolean, number][])(
    "%s: shown %s",
    async (_, dismissed, reply, shown, asked) => {
      if (dismissed) localStorage.setItem("zavo:ocr-aviso-dispensado", dismissed);
      serveStatus(reply);
      render(<OcrPrompt />);
      if (shown) await screen.findByRole("button", { name: /Configurar leitura/ });
      else await act(async () => new Promise((r) => setTimeout(r, 50)));
      expect(screen.queryByText(PROMPT) !== null).toBe(shown);
      expect(statusCalls()).toBe(asked);
    },
  );

  it("a click opens the settings; the dismissal is for good and opens nothing", async () => {
    serveStatus(deps(false));
    bench.appStore.setState({ sidebarView: "explorer", sidebarVisible: false });
    const first = render(<OcrPrompt />);
    const prompt = await screen.findByRole("button", { name: /Configurar leitura/ });
    expect(prompt.title).toBe(
      "A leitura de documentos escaneados ainda não foi instalada neste computador — clique para configurar",
    );
    await userEvent.click(prompt);
    expect(bench.appStore.getState().sidebarView).toBe("settings");
    expect(bench.appStore.getState().sidebarVisible).toBe(true);

    bench.appStore.setState({ sidebarView: "explorer" });
    await userEvent.click(screen.getByRole("button", { name: "Não perguntar de novo" }));
    expect(screen.queryByText(PROMPT)).toBeNull();
    expect(localStorage.getItem("zavo:ocr-aviso-dispensado")).toBe("1");
    expect(bench.appStore.getState().sidebarView).toBe("explorer");
    first.unmount();

    render(<OcrPrompt />);
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(screen.queryByText(PROMPT)).toBeNull();
    expect(statusCalls()).toBe(1);
  });
});
