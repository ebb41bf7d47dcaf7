import { describe, expect, it } from "vitest";
import { fixture } from "./fixtures";
import { headingLevel, readDocumentXml, readDocx } from "./docx";
import type { DocBlock } from "./types";

const plain = (text: string) => ({ text, bold: false, italic: false });

describe("heading levels from the paragraph style", () => {
  it.each([
    ["Title", 1],
    ["TITLE", 1],
    ["Heading2", 2],
    ["heading 2", 2],
    ["HEADING  3", 3],
    ["Título 2", 2],
    ["titulo2", 2],
    ["TÍTULO 9", 9],
    ["Heading10", 0],
    ["Subtitle", 0],
    ["Normal", 0],
    [null, 0],
  ])("%s is level %i", (style, level) => {
    expect(headingLevel(style)).toBe(level);
  });
});

describe("document reader", () => {
  it("reads a LibreOffice document: title, headings, runs, lists and a table", async () => {
    const blocks = await readDocx(fixture("documento.docx"));
    const expected: DocBlock[] = [
      { kind: "paragraph", level: 1, listItem: false, runs: [plain("Relatório de Clientes")] },
      { kind: "paragraph", level: 1, listItem: false, runs: [plain("Resumo")] },
      {
        kind: "paragraph",
        level: 0,
        listItem: false,
        runs: [
          plain("Texto "),
          { text: "negrito", bold: true, italic: false },
          plain(", "),
          { text: "itálico", bold: false, italic: true },
          plain(" e "),
          { text: "ambos", bold: true, italic: true },
          plain("."),
        ],
      },
      {
        kind: "paragraph",
        level: 2,
        listItem: false,
        runs: [plain("Detalhes "), plain("sem negrito")],
      },
      {
        kind: "paragraph",
        level: 0,
        listItem: false,
        runs: [plain("Coluna\ttabulada\nsegunda linha "), plain("com link")],
      },
      { kind: "paragraph", level: 0, listItem: true, runs: [plain("primeiro item")] },
      { kind: "paragraph", level: 0, listItem: true, runs: [plain("segundo item")] },
      { kind: "paragraph", level: 0, listItem: false, runs: [] },
      {
        kind: "table",
        rows: [
          ["Nome", "Cidade", "Notas"],
          ["Ana", "São Paulo", "linha 1\nlinha 2"],
        ],
      },
      { kind: "paragraph", level: 0, listItem: false, runs: [plain("Fim.")] },
    ];
    expect(blocks).toEqual(expected);
  });

  it('fails with "documento .docx inválido" without its document part', async () => {
    await expect(readDocx(fixture("sem-documento.docx"))).rejects.toThrow(
      "documento .docx inválido",
    );
  });

  it("takes only WordprocessingML elements and honours val off in any form", () => {
    const xml = `<?xml version="1.0"?>
<d:document xmlns:d="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:o="urn:other">
 <d:body>
  <o:p><d:r><d:t>outro espaço</d:t></d:r></o:p>
  <d:p><d:pPr><d:pStyle d:val="Título 3"/></d:pPr>
   <d:r><d:rPr><d:b d:val="0"/><d:i d:val="false"/></d:rPr><d:t>desligado</d:t></d:r>
   <d:r><d:rPr><d:b d:val="true"/><d:i d:val="1"/></d:rPr><d:t>ligado</d:t></d:r>
   <d:r><d:rPr><d:b/></d:rPr></d:r>
  </d:p>
  <d:sectPr/>
 </d:body>
</d:document>`;
    expect(readDocumentXml(xml)).toEqual([
      {
        kind: "paragraph",
        level: 3,
        listItem: false,
        runs: [plain("desligado"), { text: "ligado", bold: true, italic: true }],
      },
    ]);
  });
});
