import { describe, expect, it } from "vitest";
import { fileIcon, focusChain, lastSegment } from "./paths";

describe("file icons by extension", () => {
  it.each([
    ["relatorio.pdf", "file-pdf"],
    ["notas.txt", "file-code"],
    ["LEIAME.MD", "markdown"],
    ["dados.json", "json"],
    ["FOTO.JPEG", "file-media"],
    ["a.webp", "file-media"],
    ["planilha.xlsx", "table"],
    ["dados.csv", "table"],
    ["carta.docx", "file"],
    ["Makefile", "file"],
    ["programa.exe", "file"],
  ])("%s gets %s", (name, icon) => {
    expect(fileIcon(name)).toBe(icon);
  });
});

describe("root label", () => {
  it.each([
    ["C:\\Dados\\Clientes", "Clientes"],
    ["/home/ana/docs/", "docs"],
    ["C:\\", "C:"],
    ["/", "/"],
  ])("%s shows %s", (root, label) => {
    expect(lastSegment(root)).toBe(label);
  });
});

describe("opening the way to a focus path", () => {
  it("takes the root's letters and separator, ignoring case", () => {
    expect(focusChain("C:\\Dados", "C:\\dados\\Clientes\\2024\\nota.pdf")).toEqual({
      folders: ["C:\\Dados\\Clientes", "C:\\Dados\\Clientes\\2024"],
      target: "C:\\Dados\\Clientes\\2024\\nota.pdf",
    });
  });

  it.each([
    ["/srv/w/", "/srv/w/a/b", { folders: ["/srv/w/a"], target: "/srv/w/a/b" }],
    ["/srv/w", "/srv/w/a/b/", { folders: ["/srv/w/a"], target: "/srv/w/a/b" }],
    [
      "C:\\W",
      "c:\\w/mixed\\sep/x.txt",
      { folders: ["C:\\W\\mixed", "C:\\W\\mixed\\sep"], target: "C:\\W\\mixed\\sep\\x.txt" },
    ],
    ["/srv/w", "/srv/w", null],
    ["/srv/w", "/srv/w/", null],
    ["/srv/w", "/outra/pasta/x", null],
    ["C:\\Dados", "C:\\", null],
  ])("%s with focus %s", (root, focus, expected) => {
    expect(focusChain(root, focus)).toEqual(expected);
  });
});
