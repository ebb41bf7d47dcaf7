import { describe, expect, it } from "vitest";
import { withSoftBreaks } from "./softBreaks";

describe("soft-break step", () => {
  it("makes each plain line its own paragraph", () => {
    expect(withSoftBreaks("Primeira frase.\r\nSegunda frase.\nTerceira.")).toBe(
      "Primeira frase.\n\nSegunda frase.\n\nTerceira.",
    );
  });

  it.each([
    ["list", "- um\n- dois\n* três\n+ quatro\n1. cinco\n2) seis"],
    ["table", "| a | b |\n|---|---|\n| 1 | 2 |"],
    ["heading and quote", "# Título\n> citação\n  > mais"],
    ["indented code", "    x = 1\n    y = 2\n\tz = 3"],
    ["setext underline", "Título\n===\nOutro\n---"],
  ])("leaves %s lines as they are", (_name, text) => {
    expect(withSoftBreaks(text)).toBe(text);
  });

  it("does not touch fenced code, with backquotes or tildes", () => {
    const text = "antes\n```\nlinha a\nlinha b\n```\n~~~\nc\nd\n  ~~~\ndepois\nfim";
    expect(withSoftBreaks(text)).toBe(
      "antes\n```\nlinha a\nlinha b\n```\n~~~\nc\nd\n  ~~~\ndepois\n\nfim",
    );
  });

  it("treats markers without a following blank as plain text", () => {
    expect(withSoftBreaks("#hashtag\n-traço\n3.14 é pi")).toBe("#hashtag\n\n-traço\n\n3.14 é pi");
  });

  it("adds nothing around blank lines", () => {
    expect(withSoftBreaks("a\n\nb\n   \nc")).toBe("a\n\nb\n   \nc");
  });
});
