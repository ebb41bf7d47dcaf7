// The status bar's item for the active task: working (with its turn and
// running time), waiting for the user, paused, or failed.

import { useMemo } from "react";
import type { TaskEvent } from "../../core/api";
import { useAppStore } from "../../core/store";
import { Spinner } from "../../core/workbench/Spinner";
import {
  indicatorState,
  indicatorStatus,
  nextIndicatorChange,
  ticksFor,
  type IndicatorKind,
} from "./taskIndicatorModel";
import { useNow } from "./useNow";
import "./activity.css";

const NO_EVENTS: TaskEvent[] = [];

const ICONS: Record<Exclude<IndicatorKind, "working">, string> = {
  error: "error",
  waiting: "question",
  paused: "debug-pause",
};

function Indicator({ status, events }: { status: string; events: readonly TaskEvent[] }) {
  const ticking = ticksFor(status);
  const now = useNow((at) => (ticking ? nextIndicatorChange(events, at) : null));
  const state = indicatorState(status, events, now);
  if (!state) return null;
  const classes = ["status-item", "task-indicator", state.kind];
  if (state.amber) classes.push("amber");
  return (
    // the running time ticks every second: the workbench's announcer says
    // each change of status once instead of this item reading out every tick
    <span className={classes.join(" ")} title={state.title} role="status" aria-live="off">
      {state.kind === "working" ? (
        <Spinner size={12} />
      ) : (
        <i className={`codicon codicon-${ICONS[state.kind]}`} aria-hidden="true" />
      )}
      {state.text}
    </span>
  );
}

export function TaskIndicator() {
  const taskId = useAppStore((s) => s.activeTaskId);
  const task = useAppStore((s) => s.tasks.find((t) => t.id === s.activeTaskId));
  const events = useAppStore((s) => (taskId ? s.events[taskId] : undefined)) ?? NO_EVENTS;
  const status = useMemo(() => indicatorStatus(task, events), [task, events]);
  if (!taskId || status === null) return null;
  return <Indicator status={status} events={events} />;
}
