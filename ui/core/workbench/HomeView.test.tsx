import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RecentTaskRow } from "../api";
import { cloudApi } from "../testing/storeServices";
import { appStore } from "../store";
import { initialState } from "../store/state";
import { HomeView, homeTexts } from "./HomeView";
import { recentRowCells } from "./RecentTasks";
import { contextMeter, serviceLine, tokenCount } from "./statusTexts";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const row = (fields: Partial<RecentTaskRow>): RecentTaskRow => ({
  id: "t1",
  descricao: "Resumir contratos",
  created_at: "2026-03-05T21:07:00",
  tipo: "tarefa",
  wall_clock_seconds: 119.7,
  creditos_consumidos: 1234,
  em_curso: false,
  status: "done",
  ...fields,
});

describe("home view", () => {
  it.each([
    [null, 0, "Escolha uma pasta de trabalho", "Use “Abrir pasta” no Explorador"],
    ["C:\\dados\\contratos\\", 0, "Pronto para trabalhar em contratos", "Abra um arquivo"],
    ["/srv/x", 1, "Zavo está trabalhando em x", "1 tarefa em andamento — acompanhe"],
    [null, 3, "Zavo está trabalhando", "3 tarefas em andamento — acompanhe"],
  ])("folder %j with %i busy tasks", (path, busy, title, subtitle) => {
    const texts = homeTexts(path, busy);
    expect(texts.title).toBe(title);
    expect(texts.subtitle.startsWith(subtitle)).toBe(true);
  });

  it("recent rows: analysis, unfinished and running rows", () => {
    expect(recentRowCells(row({}))).toMatchObject({
      when: "05/03/2026 21:07",
      time: "2min",
      credits: "1.234",
      status: { text: "Concluída" },
    });
    expect(recentRowCells(row({ tipo: "conversa", status: "done" }))).toMatchObject({
      time: "—",
      status: { text: "Análise", title: "Créditos da Análise neste dia" },
    });
    expect(recentRowCells(row({ status: "partial" })).status.text).toBe("Não finalizada");
    expect(recentRowCells(row({ em_curso: true }))).toMatchObject({
      credits: "≈ 1.234",
      creditsTitle: "Em curso: inclui o trecho atual, ainda não debitado",
    });
    expect(recentRowCells(row({ creditos_consumidos: 0 })).credits).toBe("—");
  });

  it("shows no table without rows, and the rows once they come", async () => {
    appStore.setState(initialState());
    const fetch = vi.spyOn(cloudApi, "resumoTarefasRecentes").mockResolvedValue([]);
    const { unmount } = render(<HomeView />);
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledWith(5));
    expect(screen.queryByText("Últimas tarefas e análises")).toBeNull();
    unmount();
    fetch.mockResolvedValue([row({})]);
    render(<HomeView />);
    expect(await screen.findByText("Últimas tarefas e análises")).toBeTruthy();
    expect(screen.getByTitle("Resumir contratos")).toBeTruthy();
  });
});

describe("status bar texts", () => {
  it.each([
    [null, "Servidor offline"],
    [{ modo_pacote: true, pacote_modo: "expert" }, "Zavo · Expert"],
    [{ modo_pacote: true, pacote_modo: "" }, "Zavo · equipe não definida"],
    [{ modo_pacote: false, pacote_modo: null, provider: "ollama", model: "qwen" }, "Local · qwen"],
    [
      { modo_pacote: false, pacote_modo: null, executor_provider: "anthropic", provider: "ollama" },
      "Nuvem · nenhum perfil ativo",
    ],
  ] as const)("status %j reads %j", (status, text) => {
    expect(serviceLine(status)).toBe(text);
  });

  it("the context meter takes the newest context event, clamped, coloured by level", () => {
    const event = (p: number) => ({
      tool_name: "__context__",
      status: "ok",
      detail: { percentual_ocupado: p, tokens_estimados_atuais: 150000, teto_efetivo: 200000 },
    });
    expect(contextMeter([])).toBeNull();
    const meter = contextMeter([event(10), { status: "running" }, event(75)]);
    expect(meter).toMatchObject({ percent: 75, color: "#e2b93d" });
    expect(meter?.title).toBe("Contexto ocupado: ~150.000 / 200.000 tokens (75%)");
    expect(contextMeter([event(130)])).toMatchObject({ percent: 100, color: "#f14c4c" });
  });

  it("the token count shows the total and the cache share when there are cache figures", () => {
    expect(tokenCount(null)).toBeNull();
    expect(tokenCount({ total_tokens: 0 })).toBeNull();
    expect(tokenCount({ total_tokens: 1_500_000 })).toBe("1,50M tokens");
    expect(tokenCount({ total_tokens: 2500, cache_hit_tokens: 1, cache_miss_tokens: 3 })).toBe(
      "2,5k tokens · 25% cache",
    );
  });
});

describe("recent tasks refresh", () => {
  it("fetches again when a task's status moves, not when the list stays the same", async () => {
    const task = {
      id: "t1",
      status: "running" as const,
      description: "x",
      created_at: "2026-03-05T21:07:00",
      updated_at: "2026-03-05T21:07:00",
    };
    appStore.setState({ ...initialState(), tasks: [task] });
    const fetch = vi.spyOn(cloudApi, "resumoTarefasRecentes").mockResolvedValue([row({})]);
    render(<HomeView />);
    await screen.findByText("Últimas tarefas e análises");
    const calls = fetch.mock.calls.length;
    appStore.setState({ tasks: [{ ...task }] });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetch.mock.calls.length).toBe(calls);
    appStore.setState({ tasks: [{ ...task, status: "done", updated_at: "2026-03-05T21:09:00" }] });
    await vi.waitFor(() => expect(fetch.mock.calls.length).toBe(calls + 1));
  });
});
