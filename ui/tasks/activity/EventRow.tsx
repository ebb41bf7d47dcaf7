// One step of the agent: status, what it did, when, and on demand the
// technical detail. Everything here is the agent's text and shown as text.

import { memo, useLayoutEffect, useRef, useState } from "react";
import type { TaskEvent } from "../../core/api";
import { formatClock } from "../../core/workbench/formats";
import { Spinner } from "../../core/workbench/Spinner";
import { eventIcon, isLive, stampOf } from "./activityModel";
import { Elapsed } from "./Elapsed";
import { StatusDot } from "./StatusDot";

export function StepIcon({ status, live }: { status: string; live: boolean }) {
  if (live) return <Spinner size={13} />;
  return <i className={`codicon codicon-${eventIcon(status)}`} aria-hidden="true" />;
}

// The tools whose output is a terminal's: a command, the tests, an install.
const COMMAND_TOOLS = new Set(["shell_execute", "run_tests", "install_packages"]);

export function shellOutput(event: TaskEvent): string | null {
  if (!COMMAND_TOOLS.has(event.tool_name ?? "")) return null;
  const output = event.detail?.output;
  return typeof output === "string" && output !== "" ? output : null;
}

/** A command's output in a terminal-style block that follows its end as it grows. */
export function ShellOutput({ output }: { output: string }) {
  const block = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    const el = block.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [output]);
  return (
    <pre ref={block} className="activity-shell">
      {output}
    </pre>
  );
}

export const EventRow = memo(function EventRow({
  event,
  active,
}: {
  event: TaskEvent;
  active: boolean;
}) {
  const [open, setOpen] = useState(false);
  const live = isLive(event, active);
  const output = shellOutput(event);
  return (
    <div className="activity-event">
      <button
        type="button"
        className="activity-row"
        title="Clique para o detalhe técnico"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <StatusDot status={event.status} />
        <StepIcon status={event.status} live={live} />
        <span className="activity-text">
          {event.verb_human}
          {live && (
            <>
              {" ("}
              <Elapsed since={stampOf(event)} />)
            </>
          )}
        </span>
        <span className="activity-clock">{formatClock(event.timestamp)}</span>
      </button>
      {output !== null && <ShellOutput output={output} />}
      {open && event.detail && (
        <pre className="activity-detail">{JSON.stringify(event.detail, null, 2)}</pre>
      )}
    </div>
  );
});
