// How long a step has been running, as the live rows show it.

/** "42s" under a minute, "2min 05s" from then on; nonsense reads "0s". */
export function formatElapsed(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0s";
  const whole = Math.floor(seconds);
  if (whole < 60) return `${whole}s`;
  return `${Math.floor(whole / 60)}min ${String(whole % 60).padStart(2, "0")}s`;
}

/** When the whole seconds since `start` (ms) next change, seen at `now`. */
export function nextWholeSecond(start: number, now: number): number | null {
  if (Number.isNaN(start)) return null;
  if (now < start) return start + 1000;
  return start + (Math.floor((now - start) / 1000) + 1) * 1000;
}
