import { describe, expect, it } from "vitest";
import {
  cacheShare,
  folderName,
  formatClock,
  formatDateTime,
  formatDuration,
  formatNumber,
  formatTokenTotal,
} from "./formats";

describe("workbench formats", () => {
  it.each([
    [0, "—"],
    [-3, "—"],
    [0.4, "0s"],
    [59.4, "59s"],
    [59.6, "1min"],
    [119.7, "2min"],
    [61, "1min 1s"],
    [3725, "62min 5s"],
  ])("a duration of %s s reads %j", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    [999, "999"],
    [1000, "1,0k"],
    [12_345, "12,3k"],
    [999_999, "1.000,0k"],
    [1_000_000, "1,00M"],
    [2_345_678, "2,35M"],
  ])("a token total of %s reads %j", (total, text) => {
    expect(formatTokenTotal(total)).toBe(text);
  });

  it("numbers take points for thousands and dates read day/month with a 24-hour time", () => {
    expect(formatNumber(1234567)).toBe("1.234.567");
    expect(formatNumber(12.5)).toBe("12,5");
    expect(formatDateTime(new Date(2026, 2, 5, 21, 7).toISOString())).toBe("05/03/2026 21:07");
  });

  it.each([
    ["today", new Date(2026, 2, 5, 9, 4).toISOString(), "09:04"],
    ["another day", new Date(2026, 2, 4, 23, 59).toISOString(), "04/03 23:59"],
    ["another year, same day and month", new Date(2025, 2, 5, 8, 0).toISOString(), "05/03 08:00"],
    ["missing", undefined, ""],
    ["unreadable", "ontem", ""],
  ])("a clock time of %s reads %j", (_, stamp, text) => {
    expect(formatClock(stamp, new Date(2026, 2, 5, 18, 30).getTime())).toBe(text);
  });

  it("cache share comes from hits and misses, absent without figures", () => {
    expect(cacheShare(undefined, undefined)).toBeNull();
    expect(cacheShare(3, 1)).toBe(75);
    expect(cacheShare(0, 0)).toBeNull();
  });

  it.each([
    ["C:\\Users\\ana\\projeto\\", "projeto"],
    ["/home/ana/docs", "docs"],
    ["relatorios", "relatorios"],
    ["/", "/"],
  ])("the folder of %j is %j", (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});
