// Capturing a finished task's technique as a procedure: the header button
// that asks the agent for the script, the notice while it writes, and the
// dialog that saves what it wrote.

import { useState } from "react";
import { useAppStore, type AppStore } from "../../core/store";
import { Spinner } from "../../core/workbench/Spinner";
import { ProcedureForm } from "./ProcedureForm";
import "./modules.css";

const canCapture = (s: AppStore) =>
  !s.busy &&
  s.activeTaskId !== null &&
  s.tasks.find((t) => t.id === s.activeTaskId)?.status === "done";

export function CaptureButton() {
  const shown = useAppStore(canCapture);
  const requestProcedureCapture = useAppStore((s) => s.requestProcedureCapture);
  if (!shown) return null;
  return (
    <button
      type="button"
      className="header-button capture-button"
      title="Salvar como Procedimento — pede ao Zavo um roteiro reutilizável do que ele acabou de fazer e abre o diálogo para salvar"
      aria-label="Salvar como Procedimento"
      onClick={() => void requestProcedureCapture()}
    >
      <i className="codicon codicon-save" aria-hidden="true" />
    </button>
  );
}

function SaveDialog() {
  const draft = useAppStore((s) => s.procedureDraft);
  const setProcedureDraft = useAppStore((s) => s.setProcedureDraft);
  const saveProcedure = useAppStore((s) => s.saveProcedure);
  const [failure, setFailure] = useState<string | null>(null);
  if (!draft) return null;
  const close = () => {
    setFailure(null);
    setProcedureDraft(null);
  };
  const save = async (name: string, roteiro: string) => {
    try {
      await saveProcedure(name, roteiro, null);
    } catch (err) {
      setFailure(err instanceof Error ? err.message : String(err));
      throw err;
    }
    close();
  };
  return (
    <section className="capture-dialog" aria-label="Salvar como Procedimento">
      <h3 className="capture-title">
        <i className="codicon codicon-save" aria-hidden="true" /> Salvar como Procedimento
      </h3>
      {failure && (
        <p className="modules-error" role="alert">
          {failure}
        </p>
      )}
      <ProcedureForm
        key={draft.roteiro}
        name={draft.name}
        roteiro={draft.roteiro}
        onSave={save}
        onCancel={close}
      />
    </section>
  );
}

/** What shows under the panel's header while a capture is under way or ready to save. */
export function ProcedureCapture() {
  const writing = useAppStore((s) => s.procedureCaptureFor !== null && s.procedureDraft === null);
  return (
    <>
      {writing && (
        <p className="capture-notice" role="status">
          <Spinner /> Escrevendo o roteiro — o diálogo para salvar abre sozinho quando ficar pronto.
        </p>
      )}
      <SaveDialog />
    </>
  );
}
