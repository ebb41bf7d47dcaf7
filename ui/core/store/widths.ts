// Stored widths of the side bar and the agent panel, kept between a minimum
// and 30 % of the window.

export const SIDEBAR_MIN_WIDTH = 160;
export const AGENT_PANEL_MIN_WIDTH = 280;
const ASSUMED_WINDOW_WIDTH = 1600;

export function currentWindowWidth(): number | undefined {
  return typeof window !== "undefined" && window.innerWidth > 0 ? window.innerWidth : undefined;
}

export function widthUpperBound(min: number, windowWidth: number | undefined): number {
  return Math.max(min, Math.round((windowWidth ?? ASSUMED_WINDOW_WIDTH) * 0.3));
}

export function clampWidth(width: number, min: number, windowWidth: number | undefined): number {
  return Math.min(Math.max(width, min), widthUpperBound(min, windowWidth));
}

/** A missing or unreadable stored value gives the upper bound. */
export function storedWidth(
  text: string | null,
  min: number,
  windowWidth: number | undefined,
): number {
  const parsed = text === null ? NaN : Number.parseInt(text, 10);
  return Number.isNaN(parsed)
    ? widthUpperBound(min, windowWidth)
    : clampWidth(parsed, min, windowWidth);
}
