// Clock texts of the conversation: the workbench's clock format (hh:mm for
// today, dd/mm hh:mm otherwise, nothing for a missing or unreadable stamp).

import { formatClock } from "../../core/workbench/formats";

export function clockTime(stamp: string | null | undefined, now: Date = new Date()): string {
  return formatClock(stamp, now.getTime());
}
