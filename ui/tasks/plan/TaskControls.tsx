// Pause, resume and stop for the active task, in the panel's control row.
// Their failures are not reported: the task list simply stays as it was.

import { isTaskTerminal } from "../../core/taskRules/status";
import { useAppStore, useAppStoreApi } from "../../core/store";

export interface ControlsEnabled {
  pause: boolean;
  resume: boolean;
  stop: boolean;
}

/** Which controls a task in this status allows; undefined when the task is not listed. */
export function controlsFor(status: string | undefined): ControlsEnabled {
  let finished = true;
  if (status !== undefined) {
    try {
      finished = isTaskTerminal(status);
    } catch {
      // a status outside the known set must not hide the way to stop the task
      finished = false;
    }
  }
  return {
    pause: status === "running" || status === "awaiting_confirmation",
    resume: status === "paused",
    stop: !finished,
  };
}

export function TaskControls() {
  const store = useAppStoreApi();
  const active = useAppStore((s) => s.activeTaskId);
  const status = useAppStore((s) => s.tasks.find((t) => t.id === s.activeTaskId)?.status);
  if (!active) return null;
  const enabled = controlsFor(status);
  const quietly = (action: () => Promise<void>) => void action().catch(() => undefined);
  return (
    <div className="task-controls" role="group" aria-label="Controle da tarefa">
      <button
        type="button"
        className="btn secondary task-control"
        disabled={!enabled.pause}
        onClick={() => quietly(() => store.getState().pauseTask())}
      >
        <i className="codicon codicon-debug-pause" aria-hidden="true" />
        Pausar
      </button>
      <button
        type="button"
        className="btn secondary task-control"
        disabled={!enabled.resume}
        onClick={() => quietly(() => store.getState().resumeTask())}
      >
        <i className="codicon codicon-debug-continue" aria-hidden="true" />
        Retomar
      </button>
      <button
        type="button"
        className="btn secondary task-control"
        disabled={!enabled.stop}
        onClick={() => quietly(() => store.getState().cancelTask())}
      >
        <i className="codicon codicon-debug-stop" aria-hidden="true" />
        Interromper
      </button>
    </div>
  );
}
