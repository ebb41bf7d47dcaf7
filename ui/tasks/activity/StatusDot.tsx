// The small round mark of a task or step status, with its label as title.

import { taskStatusColor, taskStatusLabel } from "../../core/taskRules/status";

function describe(status: string): { label: string; color: string | undefined } {
  try {
    return { label: taskStatusLabel(status), color: taskStatusColor(status) };
  } catch {
    // steps may report words outside the task statuses; show them as they are
    return { label: status, color: undefined };
  }
}

export function StatusDot({ status }: { status: string }) {
  const { label, color } = describe(status);
  return (
    <span
      className={`status-dot ${status}`}
      title={label}
      style={color ? { background: color } : undefined}
    />
  );
}
