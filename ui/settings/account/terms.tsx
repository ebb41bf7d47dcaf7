// The terms of use: loading them, the acceptance box and the dialog that
// shows their text.

import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../core/store";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { useDialogFocus } from "../../core/workbench/useDialogFocus";
import { errorText } from "./errors";

export interface Terms {
  versao: string;
  texto: string;
}

export const TERMS_LOAD_FAILED = "Não foi possível carregar os termos: ";

/** Fetches the terms once while `wanted` holds. */
export function useTerms(wanted = true): { terms: Terms | null; loadError: string | null } {
  const [terms, setTerms] = useState<Terms | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const loadTerms = useAppStore((s) => s.loadTerms);
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    loadTerms().then(
      (answer) => live && setTerms(answer),
      (err: unknown) => live && setLoadError(TERMS_LOAD_FAILED + errorText(err)),
    );
    return () => {
      live = false;
    };
  }, [wanted, loadTerms]);
  return { terms, loadError };
}

export function TermsBox({
  terms,
  accepted,
  onAccept,
}: {
  terms: Terms | null;
  accepted: boolean;
  onAccept: (value: boolean) => void;
}) {
  const [reading, setReading] = useState(false);
  return (
    <div className="termos-aceite">
      <label>
        <input
          type="checkbox"
          checked={accepted}
          disabled={!terms}
          onChange={(e) => onAccept(e.target.checked)}
        />{" "}
        Li e aceito os{" "}
      </label>
      <button type="button" className="link-button" onClick={() => setReading(true)}>
        Termos de Uso e a Política de Privacidade
      </button>
      {terms ? ` (versão ${terms.versao})` : " (carregando…)"}.
      {reading && <TermsDialog terms={terms} onClose={() => setReading(false)} />}
    </div>
  );
}

export function TermsDialog({ terms, onClose }: { terms: Terms | null; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, onClose);
  return (
    <div className="modal-overlay" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        tabIndex={-1}
        className="modal-card termos-card"
        role="dialog"
        aria-modal="true"
        aria-label="Termos de Uso e Política de Privacidade"
      >
        <div className="termos-texto markdown-body">
          {terms ? <LazyMarkdown text={terms.texto} /> : "Carregando…"}
        </div>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onClose} autoFocus>
            Fechar
          </button>
        </div>
      </div>
    </div>
  );
}
