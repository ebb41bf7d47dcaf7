import { describe, expect, it } from "vitest";
import { chooseDelimiter, readDelimited } from "./delimited";

describe("delimiter choice on the first line", () => {
  it.each([
    ["a;b;c,d\n1;2;3,4", ";"],
    ["a,b;c\n1,2;3", ","], // a tie keeps the comma
    ["a\tb\tc,d\n", "\t"],
    ["a,b\tc\td,e\n", ","], // as many commas as tabs: comma, also for a TSV file
    ["x;y\n1,2,3,4,5", ";"], // only the first line counts
    ['"a;b;c",d\n', ";"], // quotes are not considered
    ["single", ","],
  ])("%j splits by %j", (text, expected) => {
    expect(chooseDelimiter(text)).toBe(expected);
  });
});

describe("delimited-text reader", () => {
  it.each<[string, string, string[][]]>([
    [
      "semicolons",
      "a;b;c,d\n1;2;3,4\n",
      [
        ["a", "b", "c,d"],
        ["1", "2", "3,4"],
      ],
    ],
    [
      "tabs",
      "a\tb\n1\t2",
      [
        ["a", "b"],
        ["1", "2"],
      ],
    ],
    [
      "byte-order mark dropped",
      "\uFEFFnome,idade\nAna,30",
      [
        ["nome", "idade"],
        ["Ana", "30"],
      ],
    ],
    [
      "quoted break and doubled quote stay one cell",
      'id,texto\n1,"linha um\nele disse ""oi"""\n2,x',
      [
        ["id", "texto"],
        ["1", 'linha um\nele disse "oi"'],
        ["2", "x"],
      ],
    ],
    ["quoted delimiter", '"a,b",c', [["a,b", "c"]]],
    ["quote inside a field opens quoting", 'ab"c,d"e,f', [["abc,de", "f"]]],
    ["CRLF, CR and LF all end rows", "a\r\nb\rc\nd", [["a"], ["b"], ["c"], ["d"]]],
    ["empty line gives one empty cell", "a,b\n\nc,d\n", [["a", "b"], [""], ["c", "d"]]],
    ["trailing delimiter keeps an empty last cell", "a,b,", [["a", "b", ""]]],
    ["final break adds no row", "a,b\n", [["a", "b"]]],
    ["unterminated quote takes the rest", 'a,"b\nc', [["a", "b\nc"]]],
    ["empty text", "", []],
  ])("%s", (_name, text, expected) => {
    expect(readDelimited(text)).toEqual(expected);
  });

  it.each<[string, number | undefined, number]>([
    ["the table limit", undefined, 1002],
    ["a smaller limit", 10, 11],
    ["no limit", Infinity, 5001],
  ])("stops one row past %s", (_name, limit, count) => {
    const lines = ["h1,h2"];
    for (let i = 1; i <= 5000; i++) lines.push(`${i},v${i}`);
    const rows = readDelimited(lines.join("\n"), limit);
    expect(rows).toHaveLength(count);
    expect(rows[count - 1]).toEqual([String(count - 1), `v${count - 1}`]);
  });

  it("keeps a file of exactly the limit whole", () => {
    const lines = ["h"];
    for (let i = 1; i <= 1000; i++) lines.push(String(i));
    const rows = readDelimited(lines.join("\r\n") + "\r\n");
    expect(rows).toHaveLength(1001);
    expect(rows.at(-1)).toEqual(["1000"]);
  });
});
