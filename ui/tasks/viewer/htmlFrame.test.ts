import { describe, expect, it } from "vitest";
import { FRAME_POLICY, framedDocument } from "./htmlFrame";

describe("an HTML file in the viewer's frame", () => {
  const meta = `<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">`;

  it.each([
    [
      "a page with a doctype",
      "<!DOCTYPE html><html><head></head><body>x</body></html>",
      `<!DOCTYPE html>${meta}<html><head></head><body>x</body></html>`,
    ],
    [
      "a lower-case doctype after blanks",
      "\n <!doctype html>\n<p>x</p>",
      `\n <!doctype html>${meta}\n<p>x</p>`,
    ],
    ["a fragment", "<p>olá</p>", `${meta}<p>olá</p>`],
    ["a byte-order mark", "\uFEFF<!DOCTYPE html><p>x</p>", `<!DOCTYPE html>${meta}<p>x</p>`],
  ])("puts the policy before anything the page loads: %s", (_, html, framed) => {
    expect(framedDocument(html)).toBe(framed);
  });

  it("forbids the network and scripts, allowing inline styles and data pictures", () => {
    expect(FRAME_POLICY).toMatch(/^default-src 'none';/);
    expect(FRAME_POLICY).not.toMatch(/script-src|connect-src|https?:/);
    expect(FRAME_POLICY).toContain("img-src data:");
  });
});
