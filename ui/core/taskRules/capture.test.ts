import { describe, expect, it } from "vitest";
import type { ChatTurn } from "../api/types";
import { captureAnswer, isProcedureScript } from "./capture";

function script(headings: string[], length: number): string {
  const head = headings.join("\n") + "\n";
  return head + "x".repeat(length - head.length);
}

describe("procedure capture answer", () => {
  it.each([
    {
      name: "1199 chars, five headings",
      text: script(["# a", "## b", "### c", "#### d", "# e"], 1199),
      ok: false,
    },
    { name: "1200 chars, three headings", text: script(["# a", "## b", "### c"], 1200), ok: true },
    { name: "1200 chars, two headings", text: script(["# a", "## b", "plain"], 1200), ok: false },
    {
      name: "indented up to three spaces",
      text: script(["   # a", "  ## b", " ### c"], 1500),
      ok: true,
    },
    {
      name: "four spaces is code, not a heading",
      text: script(["    # a", "## b", "### c"], 1500),
      ok: false,
    },
    {
      name: "five hashes is not a heading",
      text: script(["##### a", "## b", "### c"], 1500),
      ok: false,
    },
    { name: "hash without space", text: script(["#a", "## b", "### c"], 1500), ok: false },
    { name: "hash and only blanks", text: script(["#   ", "## b", "### c"], 1500), ok: false },
  ])("$name → $ok", ({ text, ok }) => {
    expect(isProcedureScript(text)).toBe(ok);
  });

  it("takes the last text part of the newest agent turn that is not blank", () => {
    const turn = (id: string, role: string, texts: (string | undefined)[]): ChatTurn => ({
      id,
      role,
      created_at: "",
      parts: texts.map((text) => (text === undefined ? { type: "image" } : { type: "text", text })),
    });
    expect(
      captureAnswer([
        turn("1", "agent", ["velho"]),
        turn("2", "agent", ["primeiro", "último", undefined]),
        turn("3", "agent", ["cheio", "  "]),
        turn("4", "user", ["pergunta"]),
      ]),
    ).toBe("último");
    expect(captureAnswer([turn("1", "user", ["só usuário"])])).toBeNull();
  });
});
