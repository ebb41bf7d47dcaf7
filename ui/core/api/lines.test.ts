import { describe, expect, it } from "vitest";
import { LineSplitter, readJsonLines } from "./lines";

function streamOf(pieces: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      pieces.forEach((piece) => controller.enqueue(piece));
      controller.close();
    },
  });
}

describe("LineSplitter", () => {
  it.each([
    { pieces: ["a\nb\n"], lines: ["a", "b"], rest: "" },
    { pieces: ["ab", "c\nd"], lines: ["abc"], rest: "d" },
    { pieces: ["a", "", "b"], lines: [], rest: "ab" },
    { pieces: ["\n\n"], lines: ["", ""], rest: "" },
    { pieces: ['{"x":', '1}\n{"y"', ":2}"], lines: ['{"x":1}'], rest: '{"y":2}' },
  ])("splits $pieces", ({ pieces, lines, rest }) => {
    const splitter = new LineSplitter();
    expect(pieces.flatMap((piece) => splitter.push(piece))).toEqual(lines);
    expect(splitter.rest()).toBe(rest);
  });
});

describe("readJsonLines", () => {
  it("decodes a character split between two reads and parses each object once", async () => {
    const bytes = new TextEncoder().encode(
      '{"tipo":"texto","texto":"ação"}\n\n  \n{"tipo":"fim","creditos":2}',
    );
    // cut inside the two bytes of "ç" and inside the second object
    const cut1 = bytes.indexOf(0xc3) + 1;
    const cut2 = bytes.length - 5;
    const seen: unknown[] = [];
    await readJsonLines(
      streamOf([bytes.slice(0, cut1), bytes.slice(cut1, cut2), bytes.slice(cut2)]),
      (value) => seen.push(value),
    );
    expect(seen).toEqual([
      { tipo: "texto", texto: "ação" },
      { tipo: "fim", creditos: 2 },
    ]);
  });

  it("fails on a line that is not JSON", async () => {
    const bytes = new TextEncoder().encode("not json\n");
    await expect(readJsonLines(streamOf([bytes]), () => undefined)).rejects.toThrow(SyntaxError);
  });
});
