// The settings sections' actions: what leaves for the services and what the
// views get back.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "./testHarness";

let h: Harness;
beforeAll(async () => (h = await startHarness()));
afterAll(() => h.close());
beforeEach(() => h.reset());

const sent = (server: "cloud" | "worker") =>
  h[server].requests.map((r) => `${r.method} ${r.url}${r.body ? ` ${r.body}` : ""}`);

describe("team actions", () => {
  it("the team loads its roles, then the automatic roster and the assignments", async () => {
    h.cloud.on("GET /api/team/roles", { json: [{ id: "lider", label: "Líder" }] });
    h.cloud.on("GET /api/team/roster", { json: { reforco_profile_id: null } });
    h.cloud.on("GET /api/team/assignments", { json: { lider: "p1" } });
    const team = await h.newStore().getState().loadTeam();
    expect(team).toEqual({
      roles: [{ id: "lider", label: "Líder" }],
      roster: { reforco_profile_id: null },
      assignments: { lider: "p1" },
    });
    expect(sent("cloud")[0]).toBe("GET /api/team/roles");
    expect(sent("cloud").slice(1).sort()).toEqual([
      "GET /api/team/assignments",
      "GET /api/team/roster?manual_override=auto",
    ]);
  });

  it.each([
    ["normal", { modo: "normal" }],
    [null, { modo: null }],
  ])("the package working mode reads %s", async (expected, answer) => {
    h.cloud.on("GET /api/pacote/equipe", { json: answer });
    expect(await h.newStore().getState().getWorkingMode()).toBe(expected);
  });

  it("choosing a working mode reloads the status and the balance", async () => {
    h.cloud.on("POST /api/pacote/equipe", { json: {} });
    h.cloud.on("GET /api/status", { json: { modo_pacote: true, pacote_modo: "expert" } });
    h.cloud.on("GET /api/credits", { json: { saldo: 42 } });
    const store = h.newStore();
    await store.getState().setWorkingMode("expert");
    expect(sent("cloud")[0]).toBe('POST /api/pacote/equipe {"modo":"expert"}');
    expect(store.getState().status?.pacote_modo).toBe("expert");
    expect(store.getState().saldo).toBe(42);
  });

  it("an assignment reaches the role's path and then reloads the status", async () => {
    h.cloud.on("PUT /api/team/assignments/critico", { json: {} });
    h.cloud.on("GET /api/status", { json: { modo_pacote: false, active_backend: "p1" } });
    const store = h.newStore();
    await store.getState().teamAssign("critico", "");
    expect(sent("cloud")).toEqual([
      'PUT /api/team/assignments/critico {"model_profile_id":""}',
      "GET /api/status",
    ]);
    expect(store.getState().status?.active_backend).toBe("p1");
  });
});

describe("vision and component actions", () => {
  it("empty local fields go as two nulls, so the service keeps its defaults", async () => {
    h.cloud.on("PUT /api/vision-routing/local", { json: {} });
    await h.newStore().getState().setVisionRoutingLocal(null, null);
    expect(sent("cloud")).toEqual([
      'PUT /api/vision-routing/local {"local_model":null,"local_base_url":null}',
    ]);
  });

  it("a refused install is the worker's words, thrown to the view", async () => {
    h.worker.on("POST /dependencies/tesseract/install", {
      status: 500,
      json: { detail: "Falha interna" },
    });
    await expect(h.newStore().getState().installTesseract()).rejects.toThrow("Falha interna");
  });
});
