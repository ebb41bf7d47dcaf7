// The proposed plan on the review card, with the comment that goes with the
// user's approval or rejection.

import { useId } from "react";

const NO_PLAN_TEXT = "(o Zavo não descreveu o plano em texto desta vez)";

export function PlanSection({
  planText,
  comment,
  onComment,
  disabled,
}: {
  planText: unknown;
  comment: string;
  onComment: (text: string) => void;
  disabled?: boolean;
}) {
  const commentId = useId();
  const text = typeof planText === "string" && planText.trim() !== "" ? planText : NO_PLAN_TEXT;
  return (
    <div className="review-section">
      <strong>Plano proposto para aprovação:</strong>
      <div className="review-block plan-text">{text}</div>
      <label className="section-label" htmlFor={commentId}>
        Comentário (opcional)
      </label>
      <textarea
        id={commentId}
        className="chat-input plan-comment"
        rows={2}
        placeholder="Complemente ou ajuste o plano antes de decidir — vai junto com sua aprovação/rejeição…"
        value={comment}
        disabled={disabled}
        onChange={(e) => onComment(e.target.value)}
      />
    </div>
  );
}
