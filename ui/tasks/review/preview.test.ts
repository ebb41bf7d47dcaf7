import { describe, expect, it } from "vitest";
import { change } from "./testCloud";
import {
  calibrationText,
  cutPreview,
  documentPreview,
  docxPreviewText,
  photoPreviews,
  valuePreview,
  xlsxPreviewText,
} from "./preview";

const NOTE = (n: string) => `\n\n… (${n} caracteres a mais, cortado pra não travar a tela)`;

describe("preview cut", () => {
  it.each([
    [19_999, null],
    [20_000, null],
    [20_001, "1"],
    [25_000, "5.000"],
    [1_234_567, "1.214.567"],
  ])("a text of %i characters: note %s", (length, left) => {
    const text = "x".repeat(length);
    const shown = cutPreview(text);
    if (left === null) expect(shown).toBe(text);
    else expect(shown).toBe("x".repeat(20_000) + NOTE(left));
  });

  it("cuts the JSON of a before value of 25 000 characters at 20 000 with the note 5.000", () => {
    // a string's JSON adds its two quotes
    const before = "a".repeat(24_998);
    expect(valuePreview(before, "before")).toBe(`"${"a".repeat(19_999)}${NOTE("5.000")}`);
  });
});

describe("before and after values", () => {
  it.each([
    [undefined, "before", "(vazio)"],
    [null, "before", "(vazio)"],
    [{}, "before", "(vazio)"],
    [undefined, "after", "(pendente de aprovação)"],
    [{}, "after", "(pendente de aprovação)"],
    [{ a: 1 }, "after", '{\n  "a": 1\n}'],
    ["texto\nnovo", "after", '"texto\\nnovo"'],
    [[], "before", "[]"],
  ] as const)("%j as %s reads %j", (value, side, shown) => {
    expect(valuePreview(value, side)).toBe(shown);
  });
});

describe("docx preview text", () => {
  it.each([
    ["no content", undefined, "(sem conteúdo estruturado neste registro)"],
    ["a list as content", ["a"], "(sem conteúdo estruturado neste registro)"],
    ["an empty structure", { sections: [] }, "(estrutura de conteúdo vazia)"],
    [
      "title, a section and an image without caption",
      { title: "Relatório", sections: [{ body: "Texto." }], images: [{ path: "img/a.png" }] },
      "# Relatório\n\nTexto.\n\nImagens incluídas:\n- img/a.png",
    ],
    [
      "headed sections and a captioned image without path",
      {
        sections: [{ heading: "Um", body: "A" }, { heading: "Dois" }],
        images: [{ caption: "Logo" }],
      },
      "## Um\nA\n\n## Dois\n\nImagens incluídas:\n- ? — Logo",
    ],
    [
      "a table of objects: header from the first row, missing cells empty",
      {
        tables: [
          {
            heading: "Notas",
            rows: [
              { nome: "Ana", nota: 9 },
              { nota: 7, extra: true },
            ],
          },
        ],
      },
      "## Notas\nnome | nota\nAna | 9\n | 7",
    ],
    [
      "a table of lists and other values",
      { tables: [{ rows: [["a", 1, null], "solta", 7] }] },
      'a | 1 | \n"solta"\n7',
    ],
    [
      "a table without rows",
      { tables: [{ heading: "Vazia", rows: [] }] },
      "## Vazia\n(tabela sem linhas)",
    ],
  ])("%s", (_name, content, text) => {
    expect(docxPreviewText(content)).toBe(text);
  });

  it("cuts a long document", () => {
    const text = docxPreviewText({ sections: [{ body: "y".repeat(21_000) }] });
    expect(text.endsWith(NOTE("1.000"))).toBe(true);
  });
});

describe("xlsx preview text", () => {
  it.each([
    ["no rows", [], "Dados", "(sem linhas neste registro)"],
    ["not a list", { a: 1 }, "Dados", "(sem linhas neste registro)"],
    ["one row, named sheet", [["a", "b"]], "Dados", "Aba: Dados (1 linha)\n\na | b"],
    [
      "rows of lists and objects, unnamed sheet",
      [["x", 2], { k: "v" }],
      7,
      'Aba: Sheet1 (2 linhas)\n\nx | 2\n{"k":"v"}',
    ],
  ])("%s", (_name, data, sheet, text) => {
    expect(xlsxPreviewText(data, sheet)).toBe(text);
  });
});

describe("which changes get a document preview", () => {
  const docx = { params: { content: { title: "T" } } };
  it.each([
    ["docx action", change("a", { tool_name: "docx_generate", detail: docx }), "# T"],
    [
      "xlsx action",
      change("a", { tool_name: "xlsx_generate", detail: { params: { data: [[1]] } } }),
      "Aba: Sheet1 (1 linha)\n\n1",
    ],
    ["docx without params", change("a", { tool_name: "docx_generate", detail: {} }), null],
    [
      "a new text file reads as it will on disk",
      change("a", { tool_name: "chart_extract_series", detail: {}, after: "x;y\n1,5;2\n" }),
      "x;y\n1,5;2\n",
    ],
    [
      "an edit of an existing text file shows its values only",
      change("a", { tool_name: "file_write", before: "velho", after: "novo\n" }),
      null,
    ],
    [
      "bytes that are no text",
      change("a", { tool_name: "file_write", detail: {}, after: "PNG\u0000\u0001" }),
      null,
    ],
    ["docx plan", change("a", { tool_name: "docx_generate", type: "plan", detail: docx }), null],
    [
      "docx terminal confirmation",
      change("a", { tool_name: "docx_generate", detail: { ...docx, kind: "shell_confirm" } }),
      null,
    ],
    [
      "normalised sheet: what changes, then its rows",
      change("a", {
        tool_name: "sheets_normalize",
        detail: {
          params: {
            resumo: ["Colunas renomeadas: “DATA” → “Data”."],
            sheet_name: "Dados",
            data: [["Data"], ["05/03/2024"]],
          },
        },
      }),
      "O que muda:\n- Colunas renomeadas: “DATA” → “Data”.\n\nAba: Dados (2 linhas)\n\nData\n05/03/2024",
    ],
    [
      "dashboard: its elements",
      change("a", {
        tool_name: "dashboard_generate",
        detail: { params: { elementos: ["indicador: Total", "barras: Vendas por região"] } },
      }),
      "Dashboard com 2 elemento(s):\n- indicador: Total\n- barras: Vendas por região",
    ],
    ["another tool", change("a", { tool_name: "file_write", detail: docx }), null],
    [
      "a photo edit",
      change("a", {
        tool_name: "photo_edit",
        detail: {
          params: {
            fotos: [
              {
                origem: "fotos/a.jpg",
                copia: "fotos/editadas/a.jpg",
                tamanho_original: "4000 × 3000",
                tamanho: "800 × 600 px",
                etapas: ["redimensionada para 800 × 600 px", 'legenda "Fachada"'],
              },
            ],
          },
        },
      }),
      "Cópia editada de fotos/a.jpg → fotos/editadas/a.jpg (4000 × 3000 → 800 × 600 px)\n" +
        '- redimensionada para 800 × 600 px\n- legenda "Fachada"\nA foto original não é alterada.',
    ],
    [
      "a batch of photo edits",
      change("a", {
        tool_name: "photo_edit",
        detail: {
          params: {
            fotos: [
              { origem: "f/a.jpg", copia: "r/a.jpg", etapas: ["x"] },
              { origem: "f/b.jpg", copia: "r/b.jpg", etapas: ["y"] },
            ],
          },
        },
      }),
      "Cópia editada de f/a.jpg → r/a.jpg\n- x\nCópia editada de f/b.jpg → r/b.jpg\n- y\n" +
        "As fotos originais não são alteradas.",
    ],
  ])("%s", (_name, staged, text) => {
    expect(documentPreview(staged)).toBe(text);
  });
});

describe("the pictures of a photo edit", () => {
  const edit = (fotos: unknown, tool_name = "photo_edit") =>
    change("a", { tool_name, detail: { params: { fotos } } });
  it.each([
    [
      "two copies",
      edit([
        { copia: "r/a.jpg", previa_jpeg: "/9j/4AAQ+w==" },
        { copia: "r/b.jpg", previa_jpeg: "/9j/4BBB" },
      ]),
      [
        { source: "data:image/jpeg;base64,/9j/4AAQ+w==", name: "r/a.jpg" },
        { source: "data:image/jpeg;base64,/9j/4BBB", name: "r/b.jpg" },
      ],
    ],
    ["not Base64", edit([{ copia: "a", previa_jpeg: 'x" onerror="alert(1)' }]), []],
    ["no preview", edit([{ copia: "a" }]), []],
    ["no photos", edit(undefined), []],
    ["another tool", edit([{ copia: "a", previa_jpeg: "/9j/4AAQ" }], "file_write"), []],
  ])("%s", (_name, staged, previews) => {
    expect(photoPreviews(staged)).toEqual(previews);
  });
});

describe("the calibration of a series read off a chart", () => {
  const table =
    "Eixo x (logarítmico): pixel → valor lido | valor da calibração | resíduo\n  92 → 100\n";
  it.each([
    [
      "a series",
      change("a", { tool_name: "chart_extract_series", detail: { calibracao: table } }),
      table.trimEnd(),
    ],
    ["no calibration", change("a", { tool_name: "file_write", detail: {} }), null],
    [
      "a blank one",
      change("a", { tool_name: "chart_extract_series", detail: { calibracao: " " } }),
      null,
    ],
    ["a plan", change("a", { type: "plan", detail: { calibracao: table } }), null],
  ])("%s", (_name, staged, text) => {
    expect(calibrationText(staged)).toBe(text);
  });
});
