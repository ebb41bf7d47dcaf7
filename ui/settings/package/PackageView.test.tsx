import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it } from "vitest";
import type { Reply } from "../../core/testing/fakeServer";
import { viewBench } from "../viewHarness";

const bench = viewBench();
let PackageView: typeof import("./PackageView").PackageView;
beforeAll(async () => ({ PackageView } = await import("./PackageView")));

const button = (card: string) =>
  within(screen.getByRole("article", { name: card })).getByRole("button");
const state = (card: string) => {
  const b = button(card);
  return `${b.textContent}${(b as HTMLButtonElement).disabled ? " (off)" : ""}`;
};

describe("package mode view", () => {
  it.each([
    [
      "normal",
      { json: { modo: "normal" } },
      ["Normal — em uso", "Expert"],
      ["Modo atual (off)", "Usar Expert"],
    ],
    [
      "expert",
      { json: { modo: "expert" } },
      ["Normal", "Expert — em uso"],
      ["Usar Normal", "Modo atual (off)"],
    ],
    ["none yet", { json: { modo: null } }, ["Normal", "Expert"], ["Usar Normal", "Usar Expert"]],
    [
      "a failed read",
      { status: 500, json: { detail: "fora" } },
      ["Normal", "Expert"],
      ["Usar Normal", "Usar Expert"],
    ],
  ] as [string, Reply, string[], string[]][])(
    "current mode %s: titles and buttons",
    async (_, reply, titles, buttons) => {
      bench.h.cloud.on("GET /api/pacote/equipe", reply);
      render(<PackageView />);
      expect(screen.getByRole("heading").textContent).toBe("Configurações — equipe");
      await waitFor(() => expect([state("Normal"), state("Expert")]).toEqual(buttons));
      expect(
        screen.getAllByRole("article").map((a) => a.querySelector("strong")?.textContent),
      ).toEqual(titles);
    },
  );

  it("while loading nothing can be applied", async () => {
    const answer = bench.held<Reply>();
    bench.h.cloud.on("GET /api/pacote/equipe", () => answer.reply);
    render(<PackageView />);
    expect([state("Normal"), state("Expert")]).toEqual(["Usar Normal (off)", "Usar Expert (off)"]);
    await act(async () => answer.release({ json: { modo: "normal" } }));
    await waitFor(() => expect(state("Expert")).toBe("Usar Expert"));
  });

  it("applying locks every button, then moves the current mode and reloads status and balance", async () => {
    bench.h.cloud.on("GET /api/pacote/equipe", { json: { modo: "normal" } });
    const applied = bench.held<Reply>();
    bench.h.cloud.on("POST /api/pacote/equipe", () => applied.reply);
    bench.h.cloud.on("GET /api/status", { json: { modo_pacote: true, pacote_modo: "expert" } });
    bench.h.cloud.on("GET /api/credits", { json: { saldo: 7 } });
    render(<PackageView />);
    await waitFor(() => expect(state("Expert")).toBe("Usar Expert"));
    await userEvent.click(button("Expert"));
    expect([state("Normal"), state("Expert")]).toEqual(["Modo atual (off)", "Aplicando… (off)"]);
    await act(async () => applied.release({ json: {} }));
    await waitFor(() => expect(state("Expert")).toBe("Modo atual (off)"));
    expect(state("Normal")).toBe("Usar Normal");
    expect(screen.getByText("Expert — em uso")).toBeTruthy();
    expect(bench.sent("POST /api/pacote/equipe")).toEqual([{ modo: "expert" }]);
    expect(bench.appStore.getState().status?.pacote_modo).toBe("expert");
    expect(bench.appStore.getState().saldo).toBe(7);
  });

  it("a refusal is shown in red and the current mode stays", async () => {
    bench.h.cloud.on("GET /api/pacote/equipe", { json: { modo: "normal" } });
    bench.h.cloud.on("POST /api/pacote/equipe", {
      status: 409,
      json: { detail: "O modo pacote não está ativo neste servidor." },
    });
    render(<PackageView />);
    await waitFor(() => expect(state("Expert")).toBe("Usar Expert"));
    await userEvent.click(button("Expert"));
    const error = await screen.findByText("O modo pacote não está ativo neste servidor.");
    expect(error.className).toContain("settings-error");
    expect([state("Normal"), state("Expert")]).toEqual(["Modo atual (off)", "Usar Expert"]);
  });
});
