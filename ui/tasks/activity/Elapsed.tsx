// The running time of a live step, kept current while it is shown.

import { formatElapsed, nextWholeSecond } from "./elapsed";
import { useNow } from "./useNow";

export function Elapsed({ since }: { since: number }) {
  const now = useNow((at) => nextWholeSecond(since, at));
  return <>{formatElapsed((now - since) / 1000)}</>;
}
