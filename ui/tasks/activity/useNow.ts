// The current time for views whose text depends on it. Instead of ticking on
// a fixed cadence, a view says when its text next changes and is woken then,
// so nothing runs while nothing shown would change.

import { useEffect, useState } from "react";

const LONGEST_TIMEOUT_MS = 2 ** 31 - 1;

/**
 * `nextChange(now)` gives the moment (ms) at which what the view shows next
 * changes, or null when it never does on its own.
 */
export function useNow(nextChange: (now: number) => number | null): number {
  const [now, setNow] = useState(Date.now);
  const wakeAt = nextChange(now);
  useEffect(() => {
    if (wakeAt === null) return undefined;
    const wait = Math.min(Math.max(wakeAt - Date.now(), 0), LONGEST_TIMEOUT_MS);
    // never earlier than the wake time, or a timer that fires a little early
    // would compute the same wake time and stop
    const timer = setTimeout(() => setNow(Math.max(Date.now(), wakeAt)), wait);
    return () => clearTimeout(timer);
  }, [wakeAt]);
  return now;
}
