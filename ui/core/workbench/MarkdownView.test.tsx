import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const opened: string[] = [];
vi.mock("../host/browser", () => ({
  openInBrowser: async (url: string) => {
    opened.push(url);
  },
}));

const { default: MarkdownView, safeHref } = await import("./MarkdownView");

afterEach(() => {
  cleanup();
  opened.length = 0;
});

const HOSTILE = [
  'Olá <img src=x onerror="window.__pwned=1"> mundo',
  "",
  "<script>window.__pwned=2</script>",
  "",
  "[clique](javascript:window.__pwned=3) e [dados](data:text/html,<script>x</script>)",
  "",
  "![foto](https://exemplo.com/x.png?vazamento=segredo) [rel](/local/arquivo)",
  "",
  '<a href="javascript:alert(1)">cru</a>',
].join("\n");

describe("markdown from the agent", () => {
  it("renders hostile input without elements that run script", () => {
    const { container } = render(<MarkdownView text={HOSTILE} />);
    expect(container.querySelector("img, script, iframe, [onerror]")).toBeNull();
    for (const link of container.querySelectorAll("a")) {
      expect(link.getAttribute("href")).toMatch(/^https:\/\//);
    }
    // raw HTML stays visible as text rather than vanishing
    expect(container.textContent).toContain("<script>window.__pwned=2</script>");
    expect(container.textContent).toContain("clique");
    expect(container.textContent).toContain("rel");
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it.each([
    ["https://a.b/c", "https://a.b/c"],
    [" HTTP://A.B ", "HTTP://A.B"],
    ["mailto:x@y.z", "mailto:x@y.z"],
    ["javascript:alert(1)", null],
    ["JaVaScRiPt:alert(1)", null],
    ["data:text/html,x", null],
    ["vbscript:x", null],
    ["/relativo", null],
    ["file:///C:/x", null],
    ["", null],
    [undefined, null],
  ])("link target %j → %j", (href, expected) => {
    expect(safeHref(href)).toBe(expected);
  });

  it("opens safe links in the system browser instead of navigating the window", () => {
    const { getByRole } = render(<MarkdownView text="veja https://exemplo.com/a" />);
    const link = getByRole("link", { name: "https://exemplo.com/a" });
    const click = fireEvent.click(link);
    expect(click).toBe(false);
    expect(opened).toEqual(["https://exemplo.com/a"]);
  });

  it.each([
    [true, 1, 1, 1],
    [false, 0, 0, 0],
  ])("extensions %j: tables %i, strike-through %i, task lists %i", (on, tables, dels, boxes) => {
    const text = "| a | b |\n|---|---|\n| 1 | 2 |\n\n~~velho~~\n\n- [x] feito\n";
    const { container } = render(<MarkdownView text={text} extensions={on} />);
    expect(container.querySelectorAll("table").length).toBe(tables);
    expect(container.querySelectorAll("del").length).toBe(dels);
    expect(container.querySelectorAll("input[type=checkbox]").length).toBe(boxes);
  });
});
