import { describe, expect, it } from "vitest";
import { findMatch, searchIn } from "./search";
import { nextZoom } from "./ZoomContainer";

describe("finding the next and previous match", () => {
  const text = "Ana e ANA e ana";
  it.each<[string, number, boolean, number]>([
    ["ana", -1, false, 0],
    ["ana", 0, false, 6],
    ["ana", 6, false, 12],
    ["ana", 12, false, 0], // wraps at the end
    ["ana", -1, true, 12],
    ["ana", 12, true, 6],
    ["ana", 0, true, 12], // wraps at the start
    ["zzz", -1, false, -1],
    ["   ", -1, false, -1],
  ])("%j from %i (backwards %s) is %i", (query, current, backwards, expected) => {
    expect(findMatch(text, query, current, backwards)).toBe(expected);
  });
});

describe("searching the shown view", () => {
  it("selects a match that spans elements", () => {
    const root = document.createElement("div");
    root.innerHTML = "<p>primeira <strong>linha</strong></p><p>segunda linha</p>";
    document.body.append(root);
    expect(searchIn(root, "A LIN", -1, false)).toBe(7);
    expect(window.getSelection()?.toString()).toBe("a lin");
    expect(searchIn(root, "linha", 7, false)).toBe(9);
    // a match at the end of a paragraph ends there, not at the next one's start
    const range = window.getSelection()!.getRangeAt(0);
    expect(range.endContainer.parentElement?.tagName).toBe("STRONG");
    expect(range.endOffset).toBe(5);
    expect(searchIn(root, "linha", 9, false)).toBe(22);
    expect(window.getSelection()?.toString()).toBe("linha");
    expect(searchIn(root, "nada", -1, false)).toBe(-1);
    root.remove();
  });
});

describe("zoom steps", () => {
  it.each([
    [1, 1.1, 1.1],
    [1, 1 / 1.1, 0.91],
    [0.41, 1 / 1.1, 0.4],
    [3.9, 1.25, 4],
    [4, 1.1, 4],
    [1, 1.25, 1.25],
  ])("%f times %f is %f", (zoom, factor, expected) => {
    expect(nextZoom(zoom, factor)).toBe(expected);
  });
});
