// The update prompt, mounted beside the root view: inside the desktop host it
// checks at once and every six hours, offers a found update, and shows the
// download, the install and any failure.

import { useEffect, useRef, type CSSProperties } from "react";
import { isInsideHost } from "../host/bridge";
import { useAppStore, useAppStoreApi, type UpdatePrompt } from "../store";
import { isKnownBusy } from "../taskRules/status";
import { useDialogFocus } from "../workbench/useDialogFocus";

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

const BUSY_WARNING =
  "Há uma tarefa em andamento. Atualize quando ela terminar, para não interromper o trabalho.";

/** "Baixando a atualização… 42% Não feche o Zavo.", without the figure when the size is unknown. */
export function downloadText(received: number, total: number | null): string {
  if (total === null || total <= 0) return "Baixando a atualização… Não feche o Zavo.";
  const percent = Math.min(100, Math.round((received / total) * 100));
  return `Baixando a atualização… ${percent}% Não feche o Zavo.`;
}

const soft: CSSProperties = { opacity: 0.85, margin: 0 };
const actions: CSSProperties = { display: "flex", justifyContent: "flex-end", gap: 8 };

export function UpdateModal() {
  const store = useAppStoreApi();
  const prompt = useAppStore((s) => s.updatePrompt);

  useEffect(() => {
    if (!isInsideHost()) return;
    const check = () => void store.getState().checkForUpdate();
    check();
    const timer = setInterval(check, UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [store]);

  const { update, dismissed } = prompt;
  if (!update || dismissed) return null;
  return <UpdateDialog update={update} />;
}

function UpdateDialog({ update }: { update: NonNullable<UpdatePrompt["update"]> }) {
  const store = useAppStoreApi();
  const prompt = useAppStore((s) => s.updatePrompt);
  const taskBusy = useAppStore((s) => s.tasks.some((task) => isKnownBusy(task.status)));
  const box = useRef<HTMLDivElement>(null);
  const { phase } = prompt;
  const { dismissUpdate, startUpdate } = store.getState();
  // "Depois" and "Fechar" answer to Escape; a download or install under way does not
  useDialogFocus(box, phase === "pergunta" || phase === "erro" ? dismissUpdate : null);

  return (
    <div className="modal-overlay">
      <div
        ref={box}
        tabIndex={-1}
        className="modal-card update-modal"
        role="dialog"
        aria-modal="true"
        aria-label="Atualização do Zavo"
        data-phase={phase}
        style={{ maxWidth: 460 }}
      >
        <h2 style={{ margin: 0 }}>Nova versão do Zavo: {update.version}</h2>
        {update.body && <p style={{ ...soft, whiteSpace: "pre-wrap" }}>{update.body}</p>}
        {phase === "pergunta" && (
          <>
            <p style={soft}>
              A atualização é baixada e instalada automaticamente, e o Zavo abre de novo em seguida.
            </p>
            {taskBusy && <p style={{ margin: 0, color: "#e2b93d" }}>{BUSY_WARNING}</p>}
            <div style={actions}>
              <button type="button" className="btn secondary" onClick={dismissUpdate}>
                Depois
              </button>
              <button
                type="button"
                className="btn"
                disabled={taskBusy}
                onClick={() => void startUpdate()}
              >
                Atualizar agora
              </button>
            </div>
          </>
        )}
        {phase === "baixando" && (
          <p role="status" style={{ margin: 0 }}>
            {downloadText(prompt.received, prompt.total)}
          </p>
        )}
        {phase === "instalando" && (
          <p role="status" style={{ margin: 0 }}>
            Instalando… o Zavo vai fechar e abrir de novo.
          </p>
        )}
        {phase === "erro" && (
          <>
            <p role="alert" style={{ margin: 0, color: "#f14c4c" }}>
              Não foi possível atualizar agora: {prompt.error}
            </p>
            <div style={actions}>
              <button type="button" className="btn secondary" onClick={dismissUpdate}>
                Fechar
              </button>
              <button type="button" className="btn" onClick={() => void startUpdate()}>
                Tentar de novo
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
