// The workspace's review of the previewed staged change: the card, wired to
// the store's decisions, and the batch bar under it.

import { useState } from "react";
import { messageOf } from "../../core/store/context";
import { useAppStore, useAppStoreApi, type ChangeAction } from "../../core/store";
import { BatchBar } from "./BatchBar";
import { ReviewCard } from "./ReviewCard";

interface CardError {
  changeId: string;
  message: string;
}

export function ReviewPane() {
  const store = useAppStoreApi();
  const preview = useAppStore((s) => s.preview);
  const resolvingId = useAppStore((s) => s.resolvingChangeId);
  const [cardError, setCardError] = useState<CardError | null>(null);
  if (preview?.kind !== "staged") return null;
  const change = preview.change;

  const decide = async (action: ChangeAction, text?: string) => {
    setCardError(null);
    const state = store.getState();
    try {
      if (action === "approve") await state.approveChange(change.id, text);
      else if (action === "reject") await state.rejectChange(change.id, text);
      else await state.revertChange(change.id);
      store.getState().setPreview(null);
    } catch (err) {
      setCardError({ changeId: change.id, message: messageOf(err) });
    }
  };

  return (
    <div className="review-pane">
      <ReviewCard
        key={change.id}
        change={change}
        resolving={resolvingId === change.id}
        error={cardError?.changeId === change.id ? cardError.message : null}
        onApprove={(text) => void decide("approve", text)}
        onReject={(text) => void decide("reject", text)}
        onRevert={() => void decide("revert")}
      />
      <BatchBar shown={change} />
    </div>
  );
}
