// Buttons that decide many pending changes at once, under the review card,
// and the box that lists what a batch could not decide.

import { useState } from "react";
import type { StagedChange } from "../../core/api";
import { Spinner } from "../../core/workbench/Spinner";
import { toolLabel } from "../../core/taskRules/toolLabels";
import { useAppStore, useAppStoreApi } from "../../core/store";
import { approveAll, approveSameKind, rejectAll, sameKindPending } from "./batch";
import { pendingChanges } from "./pending";
import { StatusPill } from "./StatusPill";

type Batch = () => Promise<string | null>;

export function BatchBar({ shown }: { shown: StagedChange }) {
  const store = useAppStoreApi();
  const staged = useAppStore((s) => s.staged);
  const [running, setRunning] = useState(false);
  const [report, setReport] = useState<string | null>(null);
  const pending = pendingChanges(staged);
  const sameKind = sameKindPending(staged, shown);

  const run = async (batch: Batch) => {
    setReport(null);
    setRunning(true);
    try {
      const failures = await batch();
      setReport(failures);
      if (failures === null) store.getState().setPreview(null);
    } finally {
      setRunning(false);
    }
  };
  const icon = (name: string) =>
    running ? <Spinner /> : <i className={`codicon codicon-${name}`} aria-hidden="true" />;

  return (
    <>
      {pending.length > 0 && (
        <div className="batch-bar" role="group" aria-label="Decidir em lote">
          {sameKind.length > 1 && (
            <button
              type="button"
              className="btn secondary"
              disabled={running}
              title="Só os pendentes deste tipo, nesta tarefa"
              onClick={() => void run(() => approveSameKind(store, shown))}
            >
              {icon("check")}
              {`Aprovar ${sameKind.length}× '${toolLabel(shown.tool_name)}' desta tarefa`}
            </button>
          )}
          <button
            type="button"
            className="btn secondary"
            disabled={running}
            onClick={() => void run(() => approveAll(store))}
          >
            {icon("check-all")}
            {`Aprovar tudo (${pending.length})`}
          </button>
          <button
            type="button"
            className="btn destrutivo"
            disabled={running}
            onClick={() => void run(() => rejectAll(store))}
          >
            {icon("close-all")}
            Cancelar tudo
          </button>
          <span className="review-actions-spacer" />
          <StatusPill status="pending" />
        </div>
      )}
      {report !== null && (
        <div className="batch-error" role="alert">
          <i className="codicon codicon-warning" aria-hidden="true" />
          <pre>{report}</pre>
          <button
            type="button"
            className="batch-error-close"
            title="Dispensar"
            aria-label="Dispensar"
            onClick={() => setReport(null)}
          >
            <i className="codicon codicon-close" aria-hidden="true" />
          </button>
        </div>
      )}
    </>
  );
}
