import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelProfile } from "../../core/api";
import { sampleProfile } from "../profiles/testProfile";
import { viewBench } from "../viewHarness";

const bench = viewBench();
let VisionSection: typeof import("./VisionSection").VisionSection;
beforeAll(async () => ({ VisionSection } = await import("./VisionSection")));

const LOCAL = "Sempre local (mais lento, a imagem nunca sai da máquina)";
const ASK = "Perguntar a cada documento";
const CLOUD = "Sempre nuvem (mais rápido)";
const WARNING =
  'Mudando da garantia padrão: com "nuvem" ou "perguntar", a imagem pode ser enviada para o provedor escolhido em vez de nunca sair desta máquina.';
const MISSING =
  'Nenhum perfil com "Suporta visão" marcado ainda — configure um acima antes de usar esta opção.';

const seeing = (id: string, label: string) => sampleProfile({ id, label, supports_vision: true });
const blind = sampleProfile({ id: "cego", label: "Sem visão" });

function serveRouting(fields: Record<string, unknown> = {}) {
  bench.h.cloud.on("GET /api/vision-routing", {
    json: {
      mode: "local",
      cloud_profile_id: null,
      local_model: null,
      local_base_url: null,
      ...fields,
    },
  });
  bench.h.cloud.on("PUT /api/vision-routing", { json: {} });
  bench.h.cloud.on("PUT /api/vision-routing/local", { json: {} });
}

const modeSelect = () =>
  screen.getByRole("combobox", { name: "Modo de visão" }) as HTMLSelectElement;
const profileSelect = () =>
  screen.queryByRole("combobox", { name: "Perfil de visão" }) as HTMLSelectElement | null;
const localCard = () => screen.queryByRole("article", { name: "Modelo de visão local" });
const routes = () => bench.sent("PUT /api/vision-routing");

async function open(profiles: ModelProfile[]) {
  render(<VisionSection profiles={profiles} />);
  await waitFor(() => expect(bench.sent("GET /api/vision-routing")).toHaveLength(1));
}

beforeEach(() => serveRouting());

describe("visual processing", () => {
  it.each([
    {
      name: "no vision profile, cloud: shown, missing text, nothing sent",
      profiles: [blind],
      choose: CLOUD,
      sent: [],
      shown: "cloud",
      missing: true,
    },
    {
      name: "two vision profiles and none chosen, ask: the first one goes",
      profiles: [blind, seeing("v1", "Visão A"), seeing("v2", "Visão B")],
      choose: ASK,
      sent: [{ mode: "ask", cloud_profile_id: "v1" }],
      shown: "ask",
      missing: false,
    },
    {
      name: "local: a null profile",
      profiles: [seeing("v1", "Visão A")],
      from: { mode: "cloud", cloud_profile_id: "v1" },
      choose: LOCAL,
      sent: [{ mode: "local", cloud_profile_id: null }],
      shown: "local",
      missing: false,
    },
    {
      name: "the chosen profile is kept when the mode moves",
      profiles: [seeing("v1", "Visão A"), seeing("v2", "Visão B")],
      from: { mode: "ask", cloud_profile_id: "v2" },
      choose: CLOUD,
      sent: [{ mode: "cloud", cloud_profile_id: "v2" }],
      shown: "cloud",
      missing: false,
    },
  ])("$name", async ({ profiles, from, choose, sent, shown, missing }) => {
    serveRouting(from);
    await open(profiles);
    await waitFor(() => expect(modeSelect().value).toBe(from?.mode ?? "local"));
    await userEvent.selectOptions(modeSelect(), choose);
    await waitFor(() => expect(modeSelect().value).toBe(shown));
    await waitFor(() => expect(routes()).toEqual(sent));
    expect(screen.queryByText(MISSING) !== null).toBe(missing);
  });

  it("the vision choices are the profiles that see images; the empty choice sends null", async () => {
    serveRouting({ mode: "ask", cloud_profile_id: "v2" });
    await open([seeing("v1", "Visão A"), blind, seeing("v2", "Visão B")]);
    await waitFor(() => expect(profileSelect()?.value).toBe("v2"));
    const options = within(profileSelect()!)
      .getAllByRole("option")
      .map((o) => o.textContent);
    expect(options).toEqual(["— escolha o perfil de visão —", "Visão A", "Visão B"]);
    await userEvent.selectOptions(profileSelect()!, "Visão A");
    await userEvent.selectOptions(profileSelect()!, "— escolha o perfil de visão —");
    await waitFor(() =>
      expect(routes()).toEqual([
        { mode: "ask", cloud_profile_id: "v1" },
        { mode: "ask", cloud_profile_id: null },
      ]),
    );
  });

  it("leaving local warns until the view closes, even after going back", async () => {
    const { unmount } = render(<VisionSection profiles={[seeing("v1", "Visão A")]} />);
    await waitFor(() => expect(bench.sent("GET /api/vision-routing")).toHaveLength(1));
    expect(screen.queryByText(WARNING)).toBeNull();
    await userEvent.selectOptions(modeSelect(), ASK);
    await screen.findByText(WARNING);
    await userEvent.selectOptions(modeSelect(), LOCAL);
    await waitFor(() => expect(modeSelect().value).toBe("local"));
    expect(screen.getByText(WARNING)).toBeTruthy();
    unmount();
    await open([seeing("v1", "Visão A")]);
    expect(screen.queryByText(WARNING)).toBeNull();
  });

  it.each([
    ["local", true],
    ["ask", true],
    ["cloud", false],
  ])("in %s mode the local model card shows: %s", async (mode, shown) => {
    serveRouting({ mode, cloud_profile_id: "v1" });
    await open([seeing("v1", "Visão A")]);
    await waitFor(() => expect(modeSelect().value).toBe(mode));
    expect(localCard() !== null).toBe(shown);
  });

  it("a refused mode shows the service's words and the shown mode stays", async () => {
    bench.h.cloud.on("PUT /api/vision-routing", {
      status: 422,
      json: { detail: 'Esse perfil não está marcado como "Suporta visão".' },
    });
    await open([seeing("v1", "Visão A")]);
    await userEvent.selectOptions(modeSelect(), CLOUD);
    const error = await screen.findByText('Esse perfil não está marcado como "Suporta visão".');
    expect(error.className).toContain("settings-error");
    expect(modeSelect().value).toBe("local");
  });
});

describe("local vision model", () => {
  const field = (name: string) => within(localCard()!).getByLabelText(name) as HTMLInputElement;
  const press = (name: string) =>
    userEvent.click(within(localCard()!).getByRole("button", { name }));

  it.each([
    ["empty fields go as two nulls", "", "", { local_model: null, local_base_url: null }],
    [
      "typed fields go trimmed",
      "  llava  ",
      " http://127.0.0.1:9 ",
      { local_model: "llava", local_base_url: "http://127.0.0.1:9" },
    ],
  ])("%s; saved shows for two seconds", async (_, model, url, body) => {
    await open([]);
    if (model) await userEvent.type(field("Modelo"), model);
    if (url) await userEvent.type(field("URL do Ollama"), url);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await press("Salvar");
      await waitFor(() => expect(bench.sent("PUT /api/vision-routing/local")).toEqual([body]));
      expect((await screen.findByRole("status")).textContent).toBe("Salvo.");
      await vi.advanceTimersByTimeAsync(2_100);
      await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    } finally {
      vi.useRealTimers();
    }
  });

  it("the stored local model fills the fields", async () => {
    serveRouting({ local_model: "qwen2.5vl:7b", local_base_url: "http://127.0.0.1:9" });
    await open([]);
    await waitFor(() => expect(field("Modelo").value).toBe("qwen2.5vl:7b"));
    expect(field("URL do Ollama").value).toBe("http://127.0.0.1:9");
  });

  it.each([
    ["", { json: { models: ["llava", "qwen2.5vl"] } }, null],
    ["http://127.0.0.1:9", { json: { models: [] } }, "Nenhum modelo instalado nesse Ollama agora."],
    [
      "",
      { json: { models: [], error: "connection refused" } },
      "Não foi possível consultar o Ollama: connection refused",
    ],
    [
      "",
      { status: 502, json: { detail: "Sem resposta" } },
      "Não foi possível consultar o Ollama: Sem resposta",
    ],
  ])("discovery at %j", async (url, reply, text) => {
    bench.h.cloud.on("POST /api/model-profiles/discover", reply);
    await open([]);
    if (url) await userEvent.type(field("URL do Ollama"), url);
    await press("Buscar modelos");
    await waitFor(() => expect(bench.sent("POST /api/model-profiles/discover")).toHaveLength(1));
    expect(bench.sent("POST /api/model-profiles/discover")[0]).toEqual({
      wire_format: "ollama",
      base_url: url || "http://localhost:11434",
      api_key: "",
    });
    if (text) {
      expect(await within(localCard()!).findByText(text)).toBeTruthy();
    } else {
      await press("qwen2.5vl");
      expect(field("Modelo").value).toBe("qwen2.5vl");
    }
  });
});
