// Brazilian number, date and duration texts of the workbench.

const numberFormat = new Intl.NumberFormat("pt-BR");
const decimals = (n: number, digits: number) =>
  n.toLocaleString("pt-BR", { minimumFractionDigits: digits, maximumFractionDigits: digits });

export function formatNumber(n: number): string {
  return numberFormat.format(n);
}

/** "—" for nothing, seconds under a minute, else minutes and the leftover seconds. */
export function formatDuration(seconds: number): string {
  if (!(seconds > 0)) return "—";
  const whole = Math.round(seconds);
  if (whole < 60) return `${whole}s`;
  const rest = whole % 60;
  return `${Math.floor(whole / 60)}min${rest ? ` ${rest}s` : ""}`;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Day/month/year, a blank and 24-hour hh:mm, in the machine's time zone. */
export function formatDateTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return `${date.toLocaleDateString("pt-BR")} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/**
 * The time of a stamp as the conversation shows it: hh:mm for today, dd/mm hh:mm
 * for another day, nothing when missing or unreadable.
 */
export function formatClock(stamp: string | null | undefined, now: number = Date.now()): string {
  if (!stamp) return "";
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return "";
  const time = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  const today = new Date(now);
  const sameDay =
    date.getFullYear() === today.getFullYear() &&
    date.getMonth() === today.getMonth() &&
    date.getDate() === today.getDate();
  return sameDay ? time : `${pad(date.getDate())}/${pad(date.getMonth() + 1)} ${time}`;
}

export function formatTokenTotal(total: number): string {
  if (total >= 1_000_000) return `${decimals(total / 1_000_000, 2)}M`;
  if (total >= 1_000) return `${decimals(total / 1_000, 1)}k`;
  return String(total);
}

/** The cache share of the prompt tokens, or null when the task has no cache figures. */
export function cacheShare(hits?: number, misses?: number): number | null {
  if (hits === undefined && misses === undefined) return null;
  const all = (hits ?? 0) + (misses ?? 0);
  return all > 0 ? Math.round(((hits ?? 0) / all) * 100) : null;
}

/** The last non-empty segment of a folder path, split at either slash. */
export function folderName(path: string): string {
  const segments = path.split(/[\\/]/).filter((s) => s !== "");
  return segments.at(-1) ?? path;
}
