import { afterEach, describe, expect, it, vi } from "vitest";
import {
  appendImages,
  imagePayload,
  readImages,
  TOO_MANY_TEXT,
  tooLargeText,
  type Attachment,
} from "./attachments";
import {
  chosenMode,
  MODE_KEY,
  REASONING_KEY,
  SEARCH_KEY,
  storedReasoning,
  storedSearch,
  storeSearch,
} from "./choices";
import { emptyListText, moreMatches, rowInfo } from "./historyTexts";
import { toOpening, type HistoryRow } from "./records";
import { analysisReducer, foldChunk, initialAnalysisState, type AnalysisState } from "./state";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const MB = 1024 * 1024;
const file = (name: string, size: number, type = "image/png") =>
  new File([new Uint8Array(size)], name, { type });
const fakeRead = async (f: File) => `data:${f.type};base64,${f.name}`;

describe("persisted choices", () => {
  it.each([
    [null, "normal"],
    ["rapido", "rapido"],
    ["cuidadoso", "cuidadoso"],
    ["normal", "normal"],
    ["lento", "normal"],
    ["", "normal"],
  ])("stored reasoning %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(REASONING_KEY, stored);
    expect(storedReasoning()).toBe(expected);
  });

  it.each([
    [null, false],
    ["1", true],
    ["0", false],
    ["true", false],
  ])("stored search switch %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(SEARCH_KEY, stored);
    expect(storedSearch()).toBe(expected);
  });

  it("the switch is written as 1 or 0 under its dotted key", () => {
    storeSearch(true);
    expect(localStorage.getItem("zavo.conversa.pesquisa")).toBe("1");
    storeSearch(false);
    expect(localStorage.getItem("zavo.conversa.pesquisa")).toBe("0");
  });

  it.each([
    ["expert", ["normal", "expert"], "normal", "expert"],
    ["expert", ["normal"], "normal", "normal"],
    [null, ["normal", "expert"], "normal", "normal"],
    ["expert", [], null, null],
  ])("stored mode %j among %j with default %j gives %j", (stored, offered, fallback, expected) => {
    if (stored !== null) localStorage.setItem(MODE_KEY, stored);
    expect(chosenMode(offered, fallback)).toBe(expected);
  });

  it("a storage that throws gives the defaults", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("bloqueado");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("bloqueado");
    });
    expect(storedReasoning()).toBe("normal");
    expect(storedSearch()).toBe(false);
    expect(chosenMode(["expert"], "normal")).toBe("normal");
    expect(() => storeSearch(true)).not.toThrow();
  });
});

describe("attachments", () => {
  const attached = (n: number): Attachment[] =>
    Array.from({ length: n }, (_, i) => ({
      name: `a${i}.png`,
      dataUrl: `data:image/png;base64,${i}`,
    }));

  it("ignores files that are not images; only non-images is no change at all", async () => {
    expect(await readImages([file("nota.txt", 10, "text/plain")], fakeRead)).toBeNull();
    const read = await readImages(
      [file("nota.pdf", 10, "application/pdf"), file("a.png", 10)],
      fakeRead,
    );
    expect(read?.images.map((i) => i.name)).toEqual(["a.png"]);
  });

  it("refuses an image over 6 MB by name and keeps the smaller one of the same drop", async () => {
    const read = await readImages(
      [file("foto.jpg", 7 * MB, "image/jpeg"), file("print.png", 2048)],
      fakeRead,
    );
    expect(read?.images.map((i) => i.name)).toEqual(["print.png"]);
    expect(read?.error).toBe('"foto.jpg" passa de 6 MB — reduza a imagem antes de anexar.');
  });

  it("6 MB exactly is still accepted", async () => {
    const read = await readImages([file("limite.png", 6291456)], fakeRead);
    expect(read).toEqual({
      images: [{ name: "limite.png", dataUrl: expect.any(String) }],
      error: null,
    });
    expect((await readImages([file("x.png", 6291457)], fakeRead))?.error).toBe(
      tooLargeText("x.png"),
    );
  });

  it("a pasted image without a name is called imagem colada", async () => {
    const read = await readImages([file("", 10)], fakeRead);
    expect(read?.images[0].name).toBe("imagem colada");
  });

  it.each([
    [0, 5, 4, TOO_MANY_TEXT],
    [3, 1, 4, null],
    [3, 2, 4, TOO_MANY_TEXT],
    [0, 1, 1, null],
  ])("%i attached plus %i new keep %i (message %j)", (before, added, kept, error) => {
    const current = attached(before);
    const result = appendImages(current, attached(added));
    expect(result.images).toHaveLength(kept);
    expect(result.images.slice(0, before)).toEqual(current);
    expect(result.error).toBe(error);
  });

  it("the limit message names four", () => {
    expect(TOO_MANY_TEXT).toBe("No máximo 4 imagens por mensagem.");
  });

  it("sends the Base64 part after the first comma", () => {
    expect(imagePayload({ name: "a", dataUrl: "data:image/png;base64,AAA,B" })).toBe("AAA,B");
  });
});

describe("streamed chunks", () => {
  const base = (): AnalysisState => ({
    ...initialAnalysisState("normal", false),
    answer: "Olá",
    tool: "lendo arquivo",
    streamingSince: 1,
  });

  it.each<[string, Record<string, unknown>, Partial<AnalysisState>]>([
    [
      "texto appends and clears the tool",
      { tipo: "texto", texto: ", mundo" },
      { answer: "Olá, mundo", tool: null },
    ],
    [
      "ferramenta sets the tool",
      { tipo: "ferramenta", rotulo: "procurando texto" },
      { tool: "procurando texto" },
    ],
    ["fim records the credits", { tipo: "fim", creditos: 3, tokens: 99 }, { credits: 3 }],
    ["fim without credits records none", { tipo: "fim" }, { credits: 0 }],
    ["erro sets the error", { tipo: "erro", texto: "Limite de uso" }, { error: "Limite de uso" }],
    [
      "proposta_pesquisa sets the proposal",
      { tipo: "proposta_pesquisa", assunto: "inflação", consulta: "IPCA 2026" },
      { proposal: { assunto: "inflação", consulta: "IPCA 2026" } },
    ],
    ["an unknown kind changes nothing", { tipo: "outro", texto: "x" }, {}],
  ])("%s", (_, chunk, change) => {
    expect(foldChunk(base(), chunk as { tipo: string })).toEqual({ ...base(), ...change });
  });

  it("the end keeps a non-blank answer trimmed, drops a blank one, and stops streaming", () => {
    const ended = analysisReducer({ ...base(), answer: "  resposta \n" }, { type: "ended" });
    expect(ended.messages).toEqual([{ role: "assistant", content: "resposta" }]);
    expect(ended).toMatchObject({ answer: "", tool: null, streamingSince: null });
    expect(analysisReducer({ ...base(), answer: " \n" }, { type: "ended" }).messages).toEqual([]);
  });

  it("an answer the user stopped is kept marked as interrupted", () => {
    const ended = analysisReducer(base(), { type: "ended", interrupted: true });
    expect(ended.messages).toEqual([{ role: "assistant", content: "Olá", interrompida: true }]);
  });

  it("a refused message goes back to the composer with its images, and leaves the list", () => {
    const images: Attachment[] = [{ name: "a.png", dataUrl: "data:image/png;base64,AA" }];
    const sending = analysisReducer(
      { ...initialAnalysisState("normal", false), text: " Oi ", images },
      { type: "sent", text: "Oi", images: 1, keepText: false, at: 5 },
    );
    const refused = analysisReducer(sending, {
      type: "refused",
      message: "Recusada.",
      text: " Oi ",
      images,
    });
    expect(refused).toMatchObject({ text: " Oi ", images, error: "Recusada.", messages: [] });
    // a given text (an authorised search) leaves the box as it is
    const given = analysisReducer(
      { ...sending, text: "rascunho" },
      { type: "refused", message: "Recusada.", text: null, images: [] },
    );
    expect(given.text).toBe("rascunho");
  });

  it("a send clears the proposal, attachments, error and credits and keeps a given text's box", () => {
    const before: AnalysisState = {
      ...initialAnalysisState("normal", false),
      text: "rascunho",
      images: [{ name: "a", dataUrl: "data:," }],
      error: "antes",
      credits: 2,
      proposal: { assunto: "", consulta: "q" },
    };
    const sent = analysisReducer(before, {
      type: "sent",
      text: "Autorizo a pesquisa: q",
      images: 0,
      keepText: true,
      at: 5,
    });
    expect(sent).toMatchObject({
      text: "rascunho",
      images: [],
      error: null,
      credits: 0,
      proposal: null,
      streamingSince: 5,
    });
    expect(sent.messages).toEqual([{ role: "user", content: "Autorizo a pesquisa: q" }]);
  });
});

describe("opening answer", () => {
  it("keeps string modes only and reads missing flags as off", () => {
    expect(
      toOpening({
        aviso: "",
        mensagens: [
          { role: "user", content: "oi", imagens: 2 },
          { role: "assistant", content: "parte", interrompida: true },
          { role: "assistant", content: "toda", interrompida: "sim" },
          "lixo",
        ],
        modos: ["normal", 3, "expert"],
      }),
    ).toEqual({
      notice: null,
      messages: [
        { role: "user", content: "oi", imagens: 2 },
        { role: "assistant", content: "parte", interrompida: true },
        { role: "assistant", content: "toda" },
      ],
      modes: ["normal", "expert"],
      modeDefault: null,
      reasoningAvailable: false,
      searchAvailable: false,
    });
  });
});

describe("history texts", () => {
  const row = (fields: Partial<HistoryRow>): HistoryRow => ({
    id: "h1",
    titulo: "Contratos",
    inicio: "2026-03-05T09:07:00",
    falas: 4,
    creditos: 1200,
    ...fields,
  });

  it.each<[string, Partial<HistoryRow>, string, string | null]>([
    ["plain", {}, "05/03, 09:07 · 4 falas · 1.200 créditos", null],
    [
      "one match",
      { ocorrencias: 1, trechos: ["…prazo…"] },
      "05/03, 09:07 · 4 falas · 1.200 créditos · 1 ocorrência",
      null,
    ],
    [
      "5 matches, 2 excerpts",
      { ocorrencias: 5, trechos: ["a", "b"] },
      "05/03, 09:07 · 4 falas · 1.200 créditos · 5 ocorrências",
      "+3 ocorrências (abra a conversa para ver)",
    ],
    [
      "title match only",
      { ocorrencias: 0, trechos: [] },
      "05/03, 09:07 · 4 falas · 1.200 créditos · 0 ocorrência",
      null,
    ],
    ["unreadable date", { inicio: "ontem" }, " · 4 falas · 1.200 créditos", null],
  ])("%s", (_, fields, info, more) => {
    expect(rowInfo(row(fields))).toBe(info);
    expect(moreMatches(row(fields))).toBe(more);
  });

  it.each([
    ["", "Nenhuma análise anterior ainda."],
    ["multa", 'Nenhuma análise com "multa".'],
  ])("empty list for search %j", (query, text) => {
    expect(emptyListText(query)).toBe(text);
  });
});
