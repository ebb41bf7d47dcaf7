// The line under the live activity: what the agent is doing, or a warning
// once nothing new has been reported for a while.

import { memo } from "react";
import type { TaskEvent } from "../../core/api";
import { Spinner } from "../../core/workbench/Spinner";
import { nextThinkingChange, thinkingState } from "./thinking";
import { useNow } from "./useNow";

export const ThinkingIndicator = memo(function ThinkingIndicator({
  last,
  headline,
}: {
  last: TaskEvent | null;
  headline: string | null;
}) {
  const now = useNow((at) => nextThinkingChange(last, at));
  const state = thinkingState(last, headline, now);
  return (
    <div
      className={state.stale ? "thinking-indicator stale" : "thinking-indicator"}
      title={state.title}
      role="status"
    >
      {state.stale ? (
        <i className="codicon codicon-warning" aria-hidden="true" />
      ) : (
        <Spinner size={13} />
      )}
      <span className="thinking-text">{state.text}</span>
      {state.note !== null && <span className="thinking-note">{state.note}</span>}
    </div>
  );
});
