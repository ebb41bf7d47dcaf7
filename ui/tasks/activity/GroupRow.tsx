// A run of calls of one tool: one header with the count and the time span,
// opening onto each call's row.

import { memo, useState } from "react";
import { formatClock } from "../../core/workbench/formats";
import type { EventGroup } from "./activityModel";
import { isLive, stampOf } from "./activityModel";
import { Elapsed } from "./Elapsed";
import { EventRow, ShellOutput, shellOutput, StepIcon } from "./EventRow";
import { StatusDot } from "./StatusDot";
import { toolLabel } from "../../core/taskRules/toolLabels";

interface GroupRowProps {
  group: EventGroup;
  active: boolean;
}

function GroupRowView({ group, active }: GroupRowProps) {
  const [open, setOpen] = useState(false);
  const { events } = group;
  if (events.length === 1) return <EventRow event={events[0]} active={active} />;
  const newest = events[events.length - 1];
  const live = isLive(newest, active);
  // a command that still runs shows its output even while the group is closed
  const running = !open && live ? shellOutput(newest) : null;
  return (
    <div className="activity-group">
      <button
        type="button"
        className="activity-row"
        title="Clique para ver cada chamada"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <i className={`codicon codicon-chevron-${open ? "down" : "right"}`} aria-hidden="true" />
        <StatusDot status={newest.status} />
        <StepIcon status={newest.status} live={live} />
        <span className="activity-text">
          {toolLabel(group.tool)} × {events.length}
          {live && (
            <>
              {" ("}
              <Elapsed since={stampOf(newest)} />)
            </>
          )}
        </span>
        <span className="activity-clock">
          {formatClock(events[0].timestamp)}–{formatClock(newest.timestamp)}
        </span>
      </button>
      {running !== null && <ShellOutput output={running} />}
      {open && (
        <div className="activity-group-list">
          {events.map((event, i) => (
            <EventRow
              key={group.keys[i]}
              event={event}
              active={active && i === events.length - 1}
            />
          ))}
        </div>
      )}
    </div>
  );
}

/** Groups only grow at their end; the same events mean the same row. */
function sameGroup(prev: GroupRowProps, next: GroupRowProps): boolean {
  if (prev.active !== next.active) return false;
  const a = prev.group.events;
  const b = next.group.events;
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = a.length - 1; i >= 0; i--) if (a[i] !== b[i]) return false;
  return true;
}

export const GroupRow = memo(GroupRowView, sameGroup);
