import { describe, expect, it } from "vitest";
import { extensionOf, MB, tooLargeLimit } from "./limits";

describe("size limits by extension", () => {
  it.each<[string, number | undefined, string | null]>([
    ["notas.md", 6 * MB, "5 MB"],
    ["notas.md", 5 * MB, null],
    ["dados.CSV", 5 * MB + 1, "5 MB"],
    ["relatorio.pdf", 6 * MB, null],
    ["relatorio.pdf", 25 * MB + 1, "25 MB"],
    ["planilha.xlsx", 14 * MB, null],
    ["texto.docx", 16 * MB, "15 MB"],
    ["foto.JPEG", 20 * MB, null],
    ["desenho.svg", 26 * MB, "25 MB"],
    ["log.txt", 6 * MB, "5 MB"],
    ["Makefile", 6 * MB, "5 MB"],
    ["sem-tamanho.md", undefined, null],
  ])("%s of %s bytes", (name, size, expected) => {
    expect(tooLargeLimit(name, size)).toBe(expected);
  });

  it.each([
    ["a.tar.GZ", "gz"],
    ["Makefile", "makefile"],
    [".env", "env"],
    ["ponto.", ""],
  ])("%s has the extension %j", (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });
});
