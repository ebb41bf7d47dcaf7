import { describe, expect, it } from "vitest";
import { AGENT_PANEL_MIN_WIDTH, SIDEBAR_MIN_WIDTH, storedWidth, widthUpperBound } from "./widths";

describe("stored widths", () => {
  it.each([
    { stored: "100", min: SIDEBAR_MIN_WIDTH, window: 1600, width: 160 },
    { stored: "5000", min: SIDEBAR_MIN_WIDTH, window: 1600, width: 480 },
    { stored: null, min: SIDEBAR_MIN_WIDTH, window: 1600, width: 480 },
    { stored: "abc", min: SIDEBAR_MIN_WIDTH, window: 1600, width: 480 },
    { stored: "300px", min: SIDEBAR_MIN_WIDTH, window: 1600, width: 300 },
    { stored: "250", min: SIDEBAR_MIN_WIDTH, window: undefined, width: 250 },
    { stored: null, min: SIDEBAR_MIN_WIDTH, window: undefined, width: 480 },
    { stored: "400", min: AGENT_PANEL_MIN_WIDTH, window: 1000, width: 300 },
    { stored: "400", min: AGENT_PANEL_MIN_WIDTH, window: 600, width: 280 },
    { stored: "200", min: AGENT_PANEL_MIN_WIDTH, window: 1600, width: 280 },
  ])("$stored in a $window px window (minimum $min) → $width", ({ stored, min, window, width }) => {
    expect(storedWidth(stored, min, window)).toBe(width);
  });

  it("rounds 30 % of the window and never goes below the minimum", () => {
    expect(widthUpperBound(160, 1001)).toBe(300);
    expect(widthUpperBound(160, 1005)).toBe(302);
    expect(widthUpperBound(280, 500)).toBe(280);
  });
});
