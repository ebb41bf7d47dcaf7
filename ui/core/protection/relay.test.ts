// @vitest-environment node
// The relay against a worker on loopback.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { eventually, startFakeServer, type FakeServer } from "../testing/fakeServer";

let worker: FakeServer;
let relay: typeof import("./relay");
let api: typeof import("../api");

beforeAll(async () => {
  worker = await startFakeServer();
  vi.stubEnv("VITE_ZAVO_WORKER_BASE_URL", worker.url);
  vi.resetModules();
  api = await import("../api");
  relay = await import("./relay");
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await worker.close();
});

beforeEach(() => {
  worker.requests.length = 0;
  worker.routes.clear();
  api.setChannelMode(true, "C:/caso");
});

afterEach(() => vi.useRealTimers());

const upper = (r: { body: string }) => {
  const { texto } = JSON.parse(r.body) as { texto: string };
  return { json: { texto: texto.replace("Maria", "<PESSOA_1>").replace("<PESSOA_1>!", "Maria!") } };
};

describe("outbound", () => {
  it("outside channel mode sends the text exactly as typed, without asking the worker", async () => {
    api.setChannelMode(false, "C:/caso");
    await expect(relay.protectOutbound("Maria")).resolves.toBe("Maria");
    api.setChannelMode(true, null);
    await expect(relay.protectOutbound("Maria")).resolves.toBe("Maria");
    expect(worker.requests).toEqual([]);
  });

  it("protects through the worker on the channel root", async () => {
    worker.on("POST /protecao/proteger", upper);
    await expect(relay.protectOutbound("laudo de Maria")).resolves.toBe("laudo de <PESSOA_1>");
    expect(JSON.parse(worker.requests[0].body)).toEqual({
      pasta: "C:/caso",
      texto: "laudo de Maria",
    });
  });

  it("lets the text through when the worker answers 404", async () => {
    worker.on("POST /protecao/proteger", {
      status: 404,
      statusText: "Not Found",
      json: { detail: "x" },
    });
    await expect(relay.protectOutbound("Maria")).resolves.toBe("Maria");
  });

  it("blocks the send on any other failure, including the timeout", async () => {
    worker.on("POST /protecao/proteger", {
      status: 500,
      statusText: "Err",
      json: { detail: "modelo travou" },
    });
    await expect(relay.protectOutbound("x")).rejects.toThrow(
      "Proteção de dados: modelo travou. Nada foi enviado.",
    );
    worker.on("POST /protecao/proteger", { hang: true });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const pending = relay.protectOutbound("x").catch((e: Error) => e.message);
    await eventually(() => worker.requests.length === 2);
    await vi.advanceTimersByTimeAsync(180_000);
    expect(await pending).toBe(
      "Proteção de dados: Sem resposta do worker local em 180s — verifique se o Zavo está rodando e tente de novo.. Nada foi enviado.",
    );
  });
});

describe("inbound", () => {
  it.each([
    ["sem marcador", false],
    ["olá <PESSOA_1>", true],
    ["<CPF_NUMERO_12>", true],
    ["<pessoa_1>", false],
    ["<PESSOA_>", false],
    ["<PESSOA>", false],
    ["<_1>", false],
  ])("%j reaches the worker: %s", async (text, asked) => {
    worker.on("POST /protecao/restaurar", { json: { texto: "restaurado" } });
    await expect(relay.restoreInbound(text)).resolves.toBe(asked ? "restaurado" : text);
    expect(worker.requests.length).toBe(asked ? 1 : 0);
  });

  it("keeps the placeholders when the worker fails", async () => {
    worker.on("POST /protecao/restaurar", { status: 500, text: "x" });
    await expect(relay.restoreInbound("<PESSOA_1>")).resolves.toBe("<PESSOA_1>");
  });
});

describe("protection gate", () => {
  const level = (nivel: string, chave_ativa = true) =>
    worker.on("GET /protecao/estado", { json: { chave_ativa, nivel, niveis: [] } });

  it.each([
    { name: "strict, text changed", nivel: "rigoroso", text: "laudo de Maria", review: true },
    {
      name: "strict, unchanged but sensitive",
      nivel: "rigoroso",
      text: "conta 12345",
      review: true,
    },
    {
      name: "strict, unchanged and harmless",
      nivel: "rigoroso",
      text: "liste tudo",
      review: false,
    },
    { name: "standard level", nivel: "padrao", text: "laudo de Maria", review: false },
    { name: "switch off", nivel: "rigoroso", on: false, text: "laudo de Maria", review: false },
  ])("$name: review $review", async ({ nivel, on, text, review }) => {
    worker.on("POST /protecao/proteger", upper);
    level(nivel, on ?? true);
    const asked: unknown[] = [];
    const result = await relay.protectForSend(text, async (pending) => {
      asked.push(pending);
      return "decidido";
    });
    if (review) {
      expect(asked).toEqual([
        { folder: "C:/caso", original: text, protectedText: text.replace("Maria", "<PESSOA_1>") },
      ]);
      expect(result).toBe("decidido");
    } else {
      expect(asked).toEqual([]);
      expect(result).toBe(text.replace("Maria", "<PESSOA_1>"));
    }
  });

  it("a cancelled review fails the gate; a failing level query means no review", async () => {
    worker.on("POST /protecao/proteger", upper);
    level("rigoroso");
    await expect(relay.protectForSend("de Maria", async () => null)).rejects.toThrow(
      "Envio cancelado na revisão da proteção de dados.",
    );
    worker.on("GET /protecao/estado", { status: 500, text: "x" });
    await expect(relay.protectForSend("de Maria", async () => null)).resolves.toBe("de <PESSOA_1>");
  });
});
