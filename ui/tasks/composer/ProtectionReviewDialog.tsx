// The strict protection level holds an outbound text until the user has seen
// what leaves the machine; missing names can be added to the folder's
// glossary and the text protected again.

import { useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { ProtectionReview } from "../../core/protection/relay";
import { useAppStore } from "../../core/store";
import { useDialogFocus } from "../../core/workbench/useDialogFocus";

export const REPROTECTED_TEXT = "Nomes acrescentados ao glossário e texto protegido de novo.";

function ReviewDialog({ review }: { review: ProtectionReview }) {
  const decide = useAppStore((s) => s.decideProtectionReview);
  const protectAgain = useAppStore((s) => s.protectAgainWithNames);
  const [names, setNames] = useState("");
  const [reprotected, setReprotected] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const shown = reprotected ?? review.protectedText;
  const box = useRef<HTMLDivElement>(null);
  // Escape is the dialog's "Cancelar": nothing leaves
  useDialogFocus(box, () => decide(null));

  const reprotect = async () => {
    setWorking(true);
    try {
      setReprotected(await protectAgain(review.folder, names, review.original));
      setNames("");
      setMessage(REPROTECTED_TEXT);
    } catch (err) {
      setMessage(err instanceof Error ? err.message : String(err));
    } finally {
      setWorking(false);
    }
  };

  return (
    <div className="modal-overlay">
      <div
        ref={box}
        tabIndex={-1}
        className="modal-card protection-review"
        role="dialog"
        aria-modal="true"
        aria-label="Revisar texto protegido"
      >
        <h2>Revisar antes de enviar</h2>
        <p>
          Este é o texto que vai à nuvem, já com os dados trocados por chaves. Confira se não restou
          nada sensível.
        </p>
        <pre className="protection-review-text">{shown}</pre>
        <label className="protection-review-field">
          Faltou algum nome? Acrescente ao glossário (um por linha)
          <textarea rows={3} value={names} onChange={(event) => setNames(event.target.value)} />
        </label>
        <div className="protection-review-actions">
          <button
            type="button"
            className="btn secondary"
            disabled={names.trim() === "" || working}
            onClick={() => void reprotect()}
          >
            Acrescentar e proteger de novo
          </button>
          {message && <p className="protection-review-message">{message}</p>}
        </div>
        <div className="modal-actions">
          <button type="button" className="btn secondary" onClick={() => decide(null)}>
            Cancelar
          </button>
          <button type="button" className="btn" onClick={() => decide(shown)}>
            Enviar
          </button>
        </div>
      </div>
    </div>
  );
}

// each review gets a dialog of its own, so nothing typed for one carries over
const reviewKeys = new WeakMap<ProtectionReview, number>();
let nextKey = 0;
function keyOf(review: ProtectionReview): number {
  let key = reviewKeys.get(review);
  if (key === undefined) reviewKeys.set(review, (key = ++nextKey));
  return key;
}

export function ProtectionReviewDialog() {
  const review = useAppStore((s) => s.revisaoProtecao);
  if (!review) return null;
  return createPortal(<ReviewDialog key={keyOf(review)} review={review} />, document.body);
}
