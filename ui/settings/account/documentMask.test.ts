import { describe, expect, it } from "vitest";
import { isDocumentValid, maskDocument } from "./documentMask";

describe("document mask", () => {
  it.each([
    ["", "", false],
    ["123", "123", false],
    ["1234", "123.4", false],
    ["1234567", "123.456.7", false],
    ["12345678901", "123.456.789-01", true],
    ["123.456.789-01", "123.456.789-01", true],
    ["123456789012", "12.345.678/9012", false],
    ["1234567890123", "12.345.678/9012-3", false],
    ["12345678901234", "12.345.678/9012-34", true],
    ["123456789012345678", "12.345.678/9012-34", true],
    ["ab", "AB", false],
    ["1a", "1A", false],
    ["12a45678901", "12.A45.678/901", true],
    ["12 abc 345 def 678 9z", "12.ABC.345/DEF6-78", true],
  ])("%j shows %j (valid: %s)", (typed, shown, valid) => {
    expect(maskDocument(typed)).toBe(shown);
    expect(isDocumentValid(maskDocument(typed))).toBe(valid);
  });

  it("typing one character at a time gives the same text as pasting", () => {
    let field = "";
    for (const ch of "12345678901234") field = maskDocument(field + ch);
    expect(field).toBe("12.345.678/9012-34");
  });
});
