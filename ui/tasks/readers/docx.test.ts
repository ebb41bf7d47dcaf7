import { strToU8, zipSync } from "fflate";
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
      {
        kind: "paragraph",
        level: 1,
        listItem: false,
        listLevel: 0,
        runs: [plain("Relatório de Clientes")],
      },
      { kind: "paragraph", level: 1, listItem: false, listLevel: 0, runs: [plain("Resumo")] },
      {
        kind: "paragraph",
        level: 0,
        listItem: false,
        listLevel: 0,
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
        listLevel: 0,
        runs: [plain("Detalhes "), plain("sem negrito")],
      },
      {
        kind: "paragraph",
        level: 0,
        listItem: false,
        listLevel: 0,
        runs: [plain("Coluna\ttabulada\nsegunda linha "), plain("com link")],
      },
      { kind: "paragraph", level: 0, listItem: true, listLevel: 0, runs: [plain("primeiro item")] },
      { kind: "paragraph", level: 0, listItem: true, listLevel: 0, runs: [plain("segundo item")] },
      { kind: "paragraph", level: 0, listItem: false, listLevel: 0, runs: [] },
      {
        kind: "table",
        rows: [
          ["Nome", "Cidade", "Notas"],
          ["Ana", "São Paulo", "linha 1\nlinha 2"],
        ],
      },
      { kind: "paragraph", level: 0, listItem: false, listLevel: 0, runs: [plain("Fim.")] },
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
        listLevel: 0,
        runs: [plain("desligado"), { text: "ligado", bold: true, italic: true }],
      },
    ]);
  });
});

const NS = `xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"`;

/** A .docx archive of a document part with these paragraphs and the list parts given. */
function docxOf(paragraphs: string, styles?: string, numbering?: string): Uint8Array {
  const parts: Record<string, Uint8Array> = {
    "word/document.xml": strToU8(`<w:document ${NS}><w:body>${paragraphs}</w:body></w:document>`),
  };
  if (styles !== undefined) parts["word/styles.xml"] = strToU8(styles);
  if (numbering !== undefined) parts["word/numbering.xml"] = strToU8(numbering);
  return zipSync(parts);
}

function style(id: string, inner: string, extra = ""): string {
  return `<w:style w:type="paragraph" w:styleId="${id}"${extra}>${inner}</w:style>`;
}

const numPr = (inner: string) => `<w:pPr><w:numPr>${inner}</w:numPr></w:pPr>`;
const basedOn = (id: string) => `<w:basedOn w:val="${id}"/>`;

// Laid out as Word writes them: numbering on the style, the chain through basedOn.
const STYLES = `<w:styles ${NS}>
${style("Normal", "", ` w:default="1"`)}
${style("ListBullet", basedOn("Normal") + numPr(`<w:numId w:val="1"/>`))}
${style("ListBullet3", basedOn("Normal") + numPr(`<w:ilvl w:val="2"/><w:numId w:val="1"/>`))}
${style("Recuo", basedOn("ListBullet"))}
${style("Recuo2", basedOn("Recuo") + numPr(`<w:ilvl w:val="1"/>`))}
${style("SemLista", basedOn("ListBullet") + numPr(`<w:numId w:val="0"/>`))}
${style("CicloA", basedOn("CicloB"))}
${style("CicloB", basedOn("CicloA"))}
${style("CicloLista", basedOn("CicloListaBase"))}
${style("CicloListaBase", basedOn("CicloLista") + numPr(`<w:numId w:val="3"/>`))}
${style("Eu", basedOn("Eu"))}
${style("Esboco1", numPr(`<w:ilvl w:val="0"/><w:numId w:val="7"/>`))}
${style("Esboco2", numPr(`<w:ilvl w:val="1"/><w:numId w:val="7"/>`))}
<w:style w:type="character" w:styleId="ListChar"><w:pPr><w:numPr><w:numId w:val="9"/></w:numPr></w:pPr></w:style>
</w:styles>`;

// An outline as LibreOffice writes it for headings: its first level shows no marker.
const NUMBERING = `<w:numbering ${NS}>
<w:abstractNum w:abstractNumId="3">
 <w:lvl w:ilvl="0"><w:numFmt w:val="none"/><w:lvlText w:val=""/></w:lvl>
 <w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl>
</w:abstractNum>
<w:num w:numId="7"><w:abstractNumId w:val="3"/></w:num>
</w:numbering>`;

function paragraph(styleId: string | null, ownNumPr = ""): string {
  const pStyle = styleId === null ? "" : `<w:pStyle w:val="${styleId}"/>`;
  const own = ownNumPr === "" ? "" : `<w:numPr>${ownNumPr}</w:numPr>`;
  return `<w:p><w:pPr>${pStyle}${own}</w:pPr><w:r><w:t>item</w:t></w:r></w:p>`;
}

describe("lists made by paragraph styles", () => {
  it.each([
    ["a style with numbering", "ListBullet", "", true, 0],
    ["the level the style gives", "ListBullet3", "", true, 2],
    ["a style based on a numbered style", "Recuo", "", true, 0],
    ["a level from the style, the numbering from its base", "Recuo2", "", true, 1],
    ["the paragraph's own level over the style's", "ListBullet3", `<w:ilvl w:val="1"/>`, true, 1],
    [
      "the style's level under the paragraph's own numId",
      "ListBullet3",
      `<w:numId w:val="4"/>`,
      true,
      2,
    ],
    [
      "the paragraph's own numbering in a style that cancels lists",
      "SemLista",
      `<w:numId w:val="2"/>`,
      true,
      0,
    ],
    [
      "numId 0 on the paragraph cancels the style's list",
      "ListBullet",
      `<w:numId w:val="0"/>`,
      false,
      0,
    ],
    ["numId 0 on a style cancels its base's list", "SemLista", "", false, 0],
    ["own numbering without a numId and no list style", "Normal", `<w:ilvl w:val="1"/>`, true, 1],
    ["a level beyond the deepest one", null, `<w:ilvl w:val="99"/><w:numId w:val="1"/>`, true, 8],
    ["a cycle in basedOn without numbering", "CicloA", "", false, 0],
    ["a cycle in basedOn that carries numbering", "CicloLista", "", true, 0],
    ["a style based on itself", "Eu", "", false, 0],
    ["a character style of the same name is no paragraph style", "ListChar", "", false, 0],
    ["an unknown style", "Inexistente", "", false, 0],
    ["no style and a plain default style", null, "", false, 0],
    ["a style numbered at a level that shows no marker", "Esboco1", "", false, 0],
    ["a style numbered at a level with a marker", "Esboco2", "", true, 1],
    ["own numbering at a level that shows no marker", null, `<w:numId w:val="7"/>`, true, 0],
  ])("%s", async (_case, styleId, own, listItem, listLevel) => {
    const [block] = await readDocx(docxOf(paragraph(styleId, own), STYLES, NUMBERING));
    expect(block).toEqual({
      kind: "paragraph",
      level: 0,
      listItem,
      listLevel,
      runs: [plain("item")],
    });
  });

  it("a paragraph without a style takes the default style's numbering", async () => {
    const styles = `<w:styles ${NS}>${style("Lista", numPr(`<w:numId w:val="1"/>`), ` w:default="1"`)}</w:styles>`;
    const [block] = await readDocx(docxOf(paragraph(null), styles));
    expect(block).toMatchObject({ listItem: true, listLevel: 0 });
  });

  it("a broken or missing styles part leaves lists to the paragraphs' own numbering", async () => {
    const body = paragraph("ListBullet") + paragraph(null, `<w:numId w:val="1"/>`);
    for (const styles of ["<w:styles", undefined]) {
      const blocks = await readDocx(docxOf(body, styles));
      expect(blocks.map((b) => b.kind === "paragraph" && b.listItem)).toEqual([false, true]);
    }
  });

  it("reads a python-docx document whose lists are Word's List Bullet and List Number styles", async () => {
    const blocks = await readDocx(fixture("listas.docx"));
    const items = blocks.map((b) =>
      b.kind === "paragraph" ? [b.runs.map((r) => r.text).join(""), b.listItem] : null,
    );
    expect(items).toEqual([
      ["Compras da semana:", false],
      ["arroz", true],
      ["feijão", true],
      ["integral", true],
      ["Passos:", false],
      ["medir", true],
      ["cortar", true],
      ["Fim.", false],
    ]);
  });
});
