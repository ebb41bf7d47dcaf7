import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { ModelProfile } from "../../core/api";
import type { Reply } from "../../core/testing/fakeServer";
import { sampleProfile } from "../profiles/testProfile";
import { viewBench } from "../viewHarness";

const bench = viewBench();
let TeamRolesSection: typeof import("./TeamRolesSection").TeamRolesSection;
let HardwareSection: typeof import("./HardwareSection").HardwareSection;
beforeAll(async () => {
  ({ TeamRolesSection } = await import("./TeamRolesSection"));
  ({ HardwareSection } = await import("./HardwareSection"));
});

const role = (fields: Record<string, unknown>) => ({
  id: "lider",
  label: "Líder",
  always_resident: true,
  requires_ledger: true,
  vram_gb_required: 8,
  context_budget_tokens: 64000,
  ...fields,
});

const profiles: ModelProfile[] = [
  sampleProfile({ id: "p1", label: "DeepSeek" }),
  sampleProfile({ id: "asst", label: "Assistente local", is_local_assistant: true }),
  sampleProfile({ id: "p2", label: "Claude", wire_format: "anthropic" }),
];

function serveTeam(roles: unknown[], assignments: Record<string, string> = {}, reforco = null) {
  bench.h.cloud.on("GET /api/team/roles", { json: roles });
  bench.h.cloud.on("GET /api/team/assignments", { json: assignments });
  bench.h.cloud.on("GET /api/team/roster", { json: { reforco_profile_id: reforco } });
  bench.h.cloud.on("PUT /api/team/assignments/lider", { json: {} });
  bench.h.cloud.on("PUT /api/team/manual-override", { json: {} });
  bench.h.cloud.on("GET /api/status", { json: { modo_pacote: false } });
}

const roleCard = (label: string) => screen.getByRole("article", { name: label });
const roleSelect = (label: string) =>
  screen.getByRole("combobox", { name: `Perfil do papel ${label}` }) as HTMLSelectElement;
const scaleSelect = () =>
  screen.getByRole("combobox", { name: "Escala manual" }) as HTMLSelectElement;

beforeEach(() => serveTeam([role({})]));

describe("team roles", () => {
  it("offers every profile but the local assistant, after the empty choice", async () => {
    render(<TeamRolesSection profiles={profiles} />);
    const options = within(await screen.findByRole("combobox", { name: "Perfil do papel Líder" }))
      .getAllByRole("option")
      .map((o) => o.textContent);
    expect(options).toEqual(["— sem perfil —", "DeepSeek", "Claude"]);
  });

  it.each([
    [
      "a resident ledger role",
      role({}),
      ["ledger", "8 GB VRAM"],
      "Sempre residente: sim · contexto 64.000 tokens",
      "home",
    ],
    [
      "a role that needs no GPU memory",
      role({
        id: "critico",
        label: "Crítico",
        always_resident: false,
        vram_gb_required: 0,
        context_budget_tokens: 32000,
      }),
      ["ledger"],
      "Sempre residente: não · contexto 32.000 tokens",
      "account",
    ],
    [
      "a role without ledger",
      role({
        id: "visao",
        label: "Visão",
        always_resident: false,
        requires_ledger: false,
        vram_gb_required: 6,
      }),
      ["6 GB VRAM"],
      "Sempre residente: não · contexto 64.000 tokens",
      "account",
    ],
  ])("%s: badges, line and icon", async (_, shown, badges, line, icon) => {
    serveTeam([shown]);
    render(<TeamRolesSection profiles={profiles} />);
    await screen.findByText(line);
    const card = roleCard(shown.label);
    expect([...card.querySelectorAll(".badge")].map((b) => b.textContent)).toEqual(badges);
    expect(card.querySelector(`.codicon-${icon}`)).not.toBeNull();
  });

  it.each([
    [null, "Escala atual: Líder sozinho"],
    ["p2", "Escala atual: Líder + reforço"],
  ])("the roster's reinforcement %s gives the scale line", async (reforco, line) => {
    serveTeam([role({})], {}, reforco as never);
    render(<TeamRolesSection profiles={profiles} />);
    expect(await screen.findByText(line)).toBeTruthy();
  });

  it("an assignment shows at once after the answer; the empty choice sends an empty id", async () => {
    serveTeam([role({})], { lider: "p1" });
    render(<TeamRolesSection profiles={profiles} />);
    await waitFor(() => expect(roleSelect("Líder").value).toBe("p1"));
    await userEvent.selectOptions(roleSelect("Líder"), "p2");
    await waitFor(() => expect(bench.sent("GET /api/status")).toHaveLength(1));
    expect(roleSelect("Líder").value).toBe("p2");
    await userEvent.selectOptions(roleSelect("Líder"), "— sem perfil —");
    await waitFor(() => expect(bench.sent("GET /api/status")).toHaveLength(2));
    expect(roleSelect("Líder").value).toBe("");
    expect(bench.sent("PUT /api/team/assignments/lider")).toEqual([
      { model_profile_id: "p2" },
      { model_profile_id: "" },
    ]);
  });

  it("a refused assignment shows the message and keeps the previous choice", async () => {
    serveTeam([role({})], { lider: "p1" });
    bench.h.cloud.on("PUT /api/team/assignments/lider", {
      status: 404,
      json: { detail: "Perfil de modelo não encontrado." },
    });
    render(<TeamRolesSection profiles={profiles} />);
    await waitFor(() => expect(roleSelect("Líder").value).toBe("p1"));
    await userEvent.selectOptions(roleSelect("Líder"), "p2");
    await screen.findByText("Perfil de modelo não encontrado.");
    expect(roleSelect("Líder").value).toBe("p1");
  });

  it.each([["GET /api/team/roles"], ["GET /api/team/roster"], ["GET /api/team/assignments"]])(
    "a failed %s shows its message and no role",
    async (route) => {
      bench.h.cloud.on(route, { status: 500, json: { detail: "Serviço indisponível" } });
      render(<TeamRolesSection profiles={profiles} />);
      expect((await screen.findByText("Serviço indisponível")).className).toContain(
        "settings-error",
      );
      expect(screen.queryByRole("article", { name: "Líder" })).toBeNull();
      expect(screen.queryByText(/Escala atual/)).toBeNull();
    },
  );

  it("the manual scale sends null for automatic and starts automatic on every opening", async () => {
    const { unmount } = render(<TeamRolesSection profiles={profiles} />);
    expect(scaleSelect().selectedOptions[0].textContent).toBe("Automático (detectar VRAM)");
    await userEvent.selectOptions(scaleSelect(), "Sempre Líder com reforço");
    expect(scaleSelect().value).toBe("reforco");
    await userEvent.selectOptions(scaleSelect(), "Automático (detectar VRAM)");
    await userEvent.selectOptions(scaleSelect(), "Sempre Líder sozinho");
    await waitFor(() => expect(bench.sent("PUT /api/team/manual-override")).toHaveLength(3));
    expect(bench.sent("PUT /api/team/manual-override")).toEqual([
      { value: "reforco" },
      { value: null },
      { value: "solo" },
    ]);
    unmount();
    render(<TeamRolesSection profiles={profiles} />);
    expect(scaleSelect().selectedOptions[0].textContent).toBe("Automático (detectar VRAM)");
    // the scale line is not reloaded after a change
    await screen.findByText("Escala atual: Líder sozinho");
    expect(bench.sent("GET /api/team/roster")).toHaveLength(2);
  });
});

describe("local hardware", () => {
  it.each([
    [
      { json: { gpu_detected: true, free_vram_gb: 7.25 } },
      "GPU NVIDIA detectada — 7,3 GB de VRAM livres agora.",
    ],
    [
      { json: { gpu_detected: false, free_vram_gb: 0 } },
      "Nenhuma GPU NVIDIA detectada — modelos locais via Ollama vão rodar em CPU (bem mais lentos) ou podem falhar. Considere usar perfis de nuvem.",
    ],
    [{ status: 500, json: { detail: "Sem acesso à GPU" } }, "Sem acesso à GPU"],
  ] as [Reply, string][])("answer %j reads as the line", async (reply, line) => {
    bench.h.cloud.on("GET /api/team/hardware", reply);
    render(<HardwareSection />);
    expect(await screen.findByText(line)).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe("Hardware local");
    await act(async () => undefined);
  });
});
