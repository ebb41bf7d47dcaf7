// The changes of the active task that reached the folder, listed in its
// conversation. Approving takes the review card away, so this list is where
// the window that approved still offers the undo.

import { useMemo } from "react";
import type { StagedChange } from "../../core/api";
import { useAppStore, useAppStoreApi } from "../../core/store";
import { toolLabel } from "../../core/taskRules/toolLabels";
import { Spinner } from "../../core/workbench/Spinner";
import { isUndoable, wasApplied } from "./preview";
import { StatusPill } from "./StatusPill";
import "./review.css";

const NO_CHANGES: StagedChange[] = [];

function scopePathOf(change: StagedChange): string | null {
  const path = (change as { scope_path?: unknown }).scope_path;
  return typeof path === "string" && path !== "" ? path : null;
}

export function AppliedChanges() {
  const store = useAppStoreApi();
  const activeTaskId = useAppStore((s) => s.activeTaskId);
  const staged = useAppStore((s) => (s.activeTaskId ? s.staged : NO_CHANGES));
  const resolvingId = useAppStore((s) => s.resolvingChangeId);
  const changes = useMemo(
    () => staged.filter((c) => c.task_id === activeTaskId && wasApplied(c)),
    [staged, activeTaskId],
  );
  if (changes.length === 0) return null;

  // a failed undo is already in the store's error line, under this list
  const undo = (change: StagedChange) =>
    store
      .getState()
      .revertChange(change.id)
      .catch(() => undefined);
  const open = (change: StagedChange) => store.getState().setPreview({ kind: "staged", change });

  return (
    <section className="applied-changes" aria-label="Alterações aplicadas nesta tarefa">
      <div className="applied-changes-title">Alterações aplicadas nesta tarefa</div>
      <ul>
        {changes.map((change) => {
          const path = scopePathOf(change);
          const resolving = resolvingId === change.id;
          return (
            <li key={change.id} className="applied-change">
              <button
                type="button"
                className="applied-change-open"
                title="Ver esta alteração na área de trabalho"
                onClick={() => open(change)}
              >
                <strong>{toolLabel(change.tool_name)}</strong>
                {path && <span className="review-path"> · {path}</span>}
              </button>
              <StatusPill status={change.status} />
              {isUndoable(change) && (
                <button
                  type="button"
                  className="btn secondary"
                  disabled={resolving}
                  onClick={() => void undo(change)}
                >
                  {resolving ? (
                    <Spinner />
                  ) : (
                    <i className="codicon codicon-discard" aria-hidden="true" />
                  )}
                  Desfazer (undo)
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
