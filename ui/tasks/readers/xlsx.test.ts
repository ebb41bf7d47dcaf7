import { strToU8 } from "fflate";
import { describe, expect, it } from "vitest";
import { fixture } from "./fixtures";
import { columnIndex, readXlsx, readXlsxParts } from "./xlsx";

describe("column letters", () => {
  it.each([
    ["A1", 0],
    ["Z9", 25],
    ["AA1", 26],
    ["AZ1", 51],
    ["CV1", 99],
    ["CW1", 100],
    ["ab12", 27],
    [null, 0],
    ["", 0],
  ])("%s is column %i", (ref, expected) => {
    expect(columnIndex(ref)).toBe(expected);
  });
});

describe.each(["planilha.xlsx", "libreoffice.xlsx"])("spreadsheet %s", (file) => {
  it("reads shared strings, booleans, numbers, gaps and columns into place", async () => {
    const [clientes, resumo] = await readXlsx(fixture(file));
    expect(clientes.name).toBe("Clientes");
    expect(clientes.cut).toBe(false);
    const rows = clientes.rows;
    expect(rows).toHaveLength(10);
    expect(rows[0][0]).toBe("Nome");
    expect(rows[0][51]).toBe("coluna AZ");
    expect(rows[0][99]).toBe("coluna CV");
    expect(rows[0]).toHaveLength(100); // CW (100) dropped
    expect(rows[0].slice(2, 51).every((cell) => cell === "")).toBe(true);
    expect(rows[1]).toEqual(["Ana", "VERDADEIRO", "FALSO", "42.5", "85"]);
    expect(rows[2]).toEqual(["", "São Paulo", "rico e simples"]);
    expect(rows.slice(3, 9)).toEqual([[], [], [], [], [], []]);
    expect(rows[9]).toEqual(["Bruno"]);
    expect(resumo).toEqual({ name: "Resumo", rows: [["Total", "2"]], cut: false });
  });
});

describe("spreadsheet limits and parts", () => {
  it("reads inline strings", async () => {
    const [sheet] = await readXlsx(fixture("inline.xlsx"));
    expect(sheet.rows).toEqual([["texto em linha", "outro"], ["7"]]);
  });

  it("keeps 1001 rows of a longer sheet and flags it cut", async () => {
    const [sheet] = await readXlsx(fixture("longa.xlsx"));
    expect(sheet.cut).toBe(true);
    expect(sheet.rows).toHaveLength(1001);
    expect(sheet.rows[1000]).toEqual(["1001", "x"]);
    const [whole] = await readXlsx(fixture("longa.xlsx"), Infinity);
    expect(whole.cut).toBe(false);
    expect(whole.rows.length).toBeGreaterThan(1001);
    expect(whole.rows.at(-1)).toEqual([String(whole.rows.length), "x"]);
    const [few] = await readXlsx(fixture("longa.xlsx"), 5);
    expect(few.cut).toBe(true);
    expect(few.rows).toHaveLength(5);
  });

  const sheetXml = (rows: string) =>
    strToU8(
      `<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>${rows}</x:sheetData></x:worksheet>`,
    );
  const workbook = (sheets: string) =>
    strToU8(
      `<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>${sheets}</sheets></workbook>`,
    );
  const rels = strToU8(
    `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Target="/xl/one.xml"/><Relationship Id="b" Target="two.xml"/><Relationship Id="c" Target="missing.xml"/></Relationships>`,
  );

  it("follows absolute and relative targets, any prefix of the relationship id, and skips missing parts", () => {
    const sheets = readXlsxParts({
      "xl/workbook.xml": workbook(
        `<sheet rel:id="a"/><sheet name="Dois" rel:id="b"/><sheet name="Falta" rel:id="c"/>`,
      ),
      "xl/_rels/workbook.xml.rels": rels,
      "xl/one.xml": sheetXml(`<x:row r="1"><x:c r="B1"><x:v>1</x:v></x:c></x:row>`),
      "xl/two.xml": sheetXml(`<x:row><x:c><x:v>sem referência</x:v></x:c></x:row>`),
    });
    expect(sheets).toEqual([
      { name: "Planilha 1", rows: [["", "1"]], cut: false },
      { name: "Dois", rows: [["sem referência"]], cut: false },
    ]);
  });

  it("fills a jump past the limit only up to it, and stops at the next row", () => {
    const rows = (numbers: number[]) =>
      numbers.map((r) => `<x:row r="${r}"><x:c r="A${r}"><x:v>${r}</x:v></x:c></x:row>`).join("");
    const read = (numbers: number[]) =>
      readXlsxParts({
        "xl/workbook.xml": workbook(`<sheet name="S" rel:id="b"/>`),
        "xl/_rels/workbook.xml.rels": rels,
        "xl/two.xml": sheetXml(rows(numbers)),
      })[0];
    const jump = read([1, 2, 5000]);
    expect(jump.rows).toHaveLength(1002);
    expect(jump.rows[1000]).toEqual([]);
    expect(jump.rows[1001]).toEqual(["5000"]);
    expect(jump.cut).toBe(false);
    const after = read([1, 2, 5000, 5001]);
    expect(after.rows).toHaveLength(1002);
    expect(after.cut).toBe(true);
  });

  it("reads a workbook without shared strings or relationships as empty", () => {
    expect(readXlsxParts({})).toEqual([]);
    expect(readXlsxParts({ "xl/workbook.xml": workbook(`<sheet name="S" rel:id="a"/>`) })).toEqual(
      [],
    );
  });

  it("fails on bytes that are not an archive", async () => {
    await expect(readXlsx(strToU8("não é zip"))).rejects.toThrow();
  });
});
