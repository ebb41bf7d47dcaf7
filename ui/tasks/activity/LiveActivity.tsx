// The live activity region at the end of the conversation while the active
// task works: its tool calls in groups, the text being streamed, the agent's
// headlines and the thinking indicator.

import { memo, useEffect, useMemo } from "react";
import type { TaskEvent } from "../../core/api";
import { useAppStore, type AppStore } from "../../core/store";
import { Spinner } from "../../core/workbench/Spinner";
import { activityView, releaseActivityView, streamText, type EventGroup } from "./activityModel";
import { GroupRow } from "./GroupRow";
import { ThinkingIndicator } from "./ThinkingIndicator";
import "./activity.css";

const NO_EVENTS: TaskEvent[] = [];

const headlineText = (event: TaskEvent): string =>
  typeof event.detail?.texto === "string" ? event.detail.texto : "";

/** The task's own status, else the newest status event's while it is not listed yet. */
function statusOf(state: AppStore): string | undefined {
  const id = state.activeTaskId;
  const listed = state.tasks.find((t) => t.id === id)?.status;
  if (listed || !id) return listed;
  const events = state.events[id] ?? NO_EVENTS;
  for (let i = events.length - 1; i >= 0; i--) if (!events[i].tool_name) return events[i].status;
  return undefined;
}

const StreamText = memo(function StreamText({ text }: { text: string }) {
  return <div className="activity-stream">{text}</div>;
});

/** Streamed chunks leave the groups as they were, and this list untouched. */
const GroupList = memo(function GroupList({ groups }: { groups: EventGroup[] }) {
  return (
    <>
      <div className="activity-running">
        <Spinner size={13} /> Executando…
      </div>
      <div className="activity-list">
        {groups.map((group, i) => (
          <GroupRow key={group.key} group={group} active={i === groups.length - 1} />
        ))}
      </div>
    </>
  );
});

const ActivityBody = memo(function ActivityBody({ events }: { events: readonly TaskEvent[] }) {
  const view = useMemo(() => activityView(events), [events]);
  // a long run's events stay folded only while the region is on screen
  useEffect(() => releaseActivityView, []);
  const { groups, headlines } = view;
  const text = streamText(view.newestStream);
  const newestHeadline =
    headlines.length > 0 ? headlineText(headlines[headlines.length - 1]) : null;
  return (
    <section className="live-activity" aria-label="Atividade ao vivo">
      {groups.length > 0 && <GroupList groups={groups} />}
      {text !== null && <StreamText text={text} />}
      {headlines.length >= 2 &&
        headlines.slice(-3, -1).map((h, i) => (
          <div key={h.id ?? `h${i}`} className="activity-headline">
            {headlineText(h)}
          </div>
        ))}
      <ThinkingIndicator last={view.lastActivity} headline={newestHeadline} />
    </section>
  );
});

export function LiveActivity() {
  const taskId = useAppStore((s) => s.activeTaskId);
  const events = useAppStore((s) => (taskId ? s.events[taskId] : undefined)) ?? NO_EVENTS;
  const status = useAppStore(statusOf);
  if (!taskId) return null;
  if (status === "paused") {
    return (
      <section className="live-activity paused" aria-label="Atividade ao vivo">
        <i className="codicon codicon-debug-pause" aria-hidden="true" /> Tarefa pausada — clique em
        Retomar para continuar
      </section>
    );
  }
  return <ActivityBody events={events} />;
}
