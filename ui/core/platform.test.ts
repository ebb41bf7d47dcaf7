import { describe, expect, it } from "vitest";
import { hostIsWindows } from "./platform";

describe("host platform", () => {
  it.each([
    [{ platform: "Win32" }, true],
    [{ userAgentData: { platform: "Windows" }, platform: "Linux x86_64" }, true],
    [{ platform: "Linux x86_64" }, false],
    [{ platform: "MacIntel" }, false],
    [{ platform: "", userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120" }, true],
    [{ platform: "", userAgent: "Mozilla/5.0 (X11; Linux x86_64) Darwin-like" }, false],
  ])("%j is Windows: %j", (nav, windows) => {
    expect(hostIsWindows(nav)).toBe(windows);
  });
});
