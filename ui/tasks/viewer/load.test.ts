import { Blob as NodeBlob } from "node:buffer";
import { describe, expect, it } from "vitest";
import { fixture } from "../readers/fixtures";
import { MB } from "../readers/limits";
import { loadFile, type FileSource } from "./load";

/** A file source answering from memory and recording what was asked. */
function memorySource(
  files: Record<string, { bytes?: Uint8Array | string; type?: string; preview?: object }>,
) {
  const asked: string[] = [];
  const source: FileSource = {
    async fsRawBlob(path) {
      asked.push(`raw ${path}`);
      const file = files[path];
      if (!file?.bytes) throw new Error("404 Not Found");
      // The test DOM's Blob cannot be read back; the engine's own can.
      return new NodeBlob([file.bytes], { type: file.type ?? "" }) as unknown as Blob;
    },
    async fsPreview(path) {
      asked.push(`preview ${path}`);
      const preview = files[path]?.preview;
      if (!preview) throw new Error("");
      return preview;
    },
  };
  return { source, asked };
}

const urlTypes: string[] = [];
const createUrl = (blob: Blob) => {
  urlTypes.push(blob.type);
  return `blob:test/${urlTypes.length}`;
};

describe("loading a file into its view", () => {
  it("refuses a file over its limit before fetching anything", async () => {
    const { source, asked } = memorySource({});
    const big = await loadFile({ path: "/p/a.md", name: "a.md", size: 6 * MB }, source, createUrl);
    expect(big).toEqual({ kind: "tooLarge", limit: "5 MB" });
    const sheet = await loadFile(
      { path: "/p/b.xlsx", name: "b.xlsx", size: 16 * MB },
      source,
      createUrl,
    );
    expect(sheet).toEqual({ kind: "tooLarge", limit: "15 MB" });
    expect(asked).toEqual([]);
  });

  it("opens a 6 MB PDF as a PDF object, an SVG as SVG, other images with the served type", async () => {
    const { source } = memorySource({
      "/p/r.pdf": { bytes: "%PDF-1.4", type: "application/octet-stream" },
      "/p/d.svg": { bytes: "<svg/>", type: "text/plain" },
      "/p/f.PNG": { bytes: "png", type: "image/png" },
    });
    urlTypes.length = 0;
    const pdf = await loadFile(
      { path: "/p/r.pdf", name: "r.pdf", size: 6 * MB },
      source,
      createUrl,
    );
    const svg = await loadFile({ path: "/p/d.svg", name: "d.svg" }, source, createUrl);
    const png = await loadFile({ path: "/p/f.PNG", name: "f.PNG" }, source, createUrl);
    expect([pdf.kind, svg.kind, png.kind]).toEqual(["pdf", "image", "image"]);
    expect(urlTypes).toEqual(["application/pdf", "image/svg+xml", "image/png"]);
  });

  it("reads tables, documents and Markdown from the bytes", async () => {
    const { source } = memorySource({
      "/p/t.csv": { bytes: "\uFEFFa;b\n1;2" },
      "/p/t.tsv": { bytes: "a\tb" },
      "/p/p.xlsx": { bytes: fixture("planilha.xlsx") },
      "/p/d.docx": { bytes: fixture("documento.docx") },
      "/p/n.markdown": { bytes: "# Olá\r\nção" },
    });
    expect(await loadFile({ path: "/p/t.csv", name: "t.csv" }, source, createUrl)).toEqual({
      kind: "tables",
      sheets: [
        {
          name: "t.csv",
          rows: [
            ["a", "b"],
            ["1", "2"],
          ],
          cut: false,
        },
      ],
    });
    const tsv = await loadFile({ path: "/p/t.tsv", name: "t.tsv" }, source, createUrl);
    expect(tsv.kind === "tables" && tsv.sheets[0].rows).toEqual([["a", "b"]]);
    const xlsx = await loadFile({ path: "/p/p.xlsx", name: "p.xlsx" }, source, createUrl);
    expect(xlsx.kind === "tables" && xlsx.sheets.map((s) => s.name)).toEqual([
      "Clientes",
      "Resumo",
    ]);
    const docx = await loadFile({ path: "/p/d.docx", name: "d.docx" }, source, createUrl);
    expect(docx.kind === "document" && docx.blocks.length).toBe(10);
    expect(
      await loadFile({ path: "/p/n.markdown", name: "n.markdown" }, source, createUrl),
    ).toEqual({ kind: "markdown", text: "# Olá\r\nção" });
  });

  it("reads an HTML page from its bytes for the frame, not the text preview", async () => {
    const page = "<!DOCTYPE html><html><body><svg></svg></body></html>";
    const { source, asked } = memorySource({
      "/p/painel.html": { bytes: page, preview: { type: "text", content: "x" } },
      "/p/velho.HTM": { bytes: "<p>olá</p>" },
    });
    const html = await loadFile({ path: "/p/painel.html", name: "painel.html" }, source, createUrl);
    const htm = await loadFile({ path: "/p/velho.HTM", name: "velho.HTM" }, source, createUrl);
    expect([html, htm]).toEqual([
      { kind: "html", html: page },
      { kind: "html", html: "<p>olá</p>" },
    ]);
    expect(asked).toEqual(["raw /p/painel.html", "raw /p/velho.HTM"]);
  });

  it("asks the service's preview for any other file", async () => {
    const { source, asked } = memorySource({
      "/p/log.txt": { preview: { type: "text", content: "linha" } },
      "/p/vazio.txt": { preview: { type: "text" } },
      "/p/a.bin": { preview: { type: "binary" } },
    });
    const text = await loadFile({ path: "/p/log.txt", name: "log.txt" }, source, createUrl);
    const empty = await loadFile({ path: "/p/vazio.txt", name: "vazio.txt" }, source, createUrl);
    const binary = await loadFile({ path: "/p/a.bin", name: "a.bin" }, source, createUrl);
    expect([text, empty, binary]).toEqual([
      { kind: "text", text: "linha" },
      { kind: "text", text: "" },
      { kind: "none" },
    ]);
    expect(asked.every((a) => a.startsWith("preview "))).toBe(true);
  });

  it("turns failures into the error view, with a default text", async () => {
    const { source } = memorySource({ "/p/x.docx": { bytes: fixture("sem-documento.docx") } });
    const cases = await Promise.all([
      loadFile({ path: "/p/x.docx", name: "x.docx" }, source, createUrl),
      loadFile({ path: "/p/falta.png", name: "falta.png" }, source, createUrl),
      loadFile({ path: "/p/sem.txt", name: "sem.txt" }, source, createUrl),
    ]);
    expect(cases).toEqual([
      { kind: "error", message: "documento .docx inválido" },
      { kind: "error", message: "404 Not Found" },
      { kind: "error", message: "Não foi possível abrir o arquivo." },
    ]);
  });
});
