import { describe, expect, it } from "vitest";
import { decodeEntities, scanRows, scanSharedStrings, type ScannedCell } from "./sheetScan";

describe("sheet part scan", () => {
  const rows = (xml: string) => {
    const out: [number, ScannedCell[]][] = [];
    scanRows(xml, (number, cells) => out.push([number, cells]) > 0);
    return out;
  };

  it("reads references, types, values and inline texts, with or without a prefix", () => {
    const xml = `<?xml version="1.0"?><x:worksheet xmlns:x="urn:s"><x:sheetData>
      <x:row r="3" spans="1:3"><x:c r="A3" s="1" t='s'><x:v>4</x:v></x:c><x:c r="B3"/>
      <x:c r="C3" t="inlineStr"><x:is><x:r><x:t>a &amp; </x:t></x:r><x:r><x:t xml:space="preserve">b&#10;c</x:t></x:r></x:is></x:c>
      <x:c r="D3" t="str"><x:f>"x"&amp;"y"</x:f><x:v>xy</x:v></x:c><x:c r="E3"><x:v/></x:c></x:row>
      <x:row/><x:row r="9"></x:row></x:sheetData></x:worksheet>`;
    const cell = (ref: string, type: string | null, value: string | null, inline = "") => ({
      ref,
      type,
      value,
      inline,
    });
    expect(rows(xml)).toEqual([
      [
        3,
        [
          cell("A3", "s", "4"),
          cell("B3", null, null),
          cell("C3", "inlineStr", null, "a & b\nc"),
          cell("D3", "str", "xy"),
          cell("E3", null, ""),
        ],
      ],
      [NaN, []],
      [9, []],
    ]);
  });

  it("stops when told to", () => {
    const xml = `<sheetData><row r="1"/><row r="2"/><row r="3"/></sheetData>`;
    const seen: number[] = [];
    scanRows(xml, (number) => seen.push(number) < 2);
    expect(seen).toEqual([1, 2]);
  });

  it("joins every t of each shared string, phonetic runs included, and keeps empty ones", () => {
    const xml = `<sst><si><t>um</t></si><si><r><t>do</t></r><r><t>is</t></r></si><si><t/></si><si/><si><t>três</t><rPh><t>x</t></rPh></si></sst>`;
    expect(scanSharedStrings(xml)).toEqual(["um", "dois", "", "", "trêsx"]);
  });

  it.each([
    ["a &lt;b&gt; &quot;c&quot; &apos;d&apos;", `a <b> "c" 'd'`],
    ["&#65;&#x42;&#x1F600;", "AB😀"],
    ["sem entidades", "sem entidades"],
    ["&amp;amp;", "&amp;"],
  ])("decodes %j", (text, expected) => {
    expect(decodeEntities(text)).toBe(expected);
  });
});
