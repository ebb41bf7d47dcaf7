// One stored turn: the resume divider, the meta line with its delete button,
// then the user's words or the agent's parts.

import { memo } from "react";
import type { ChatTurn } from "../../core/api";
import { useAppStore } from "../../core/store";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { AgentPart } from "./AgentPart";
import { clockTime } from "./clock";
import { isUserTurn, partsOf } from "./parts";

const RESUME_GAP_MS = 30 * 60_000;

/** A turn opened more than half an hour after the one before it marks a resumption. */
export function resumesAfterGap(previous: ChatTurn | undefined, turn: ChatTurn): boolean {
  if (!previous) return false;
  const before = Date.parse(previous.created_at);
  const now = Date.parse(turn.created_at);
  return !Number.isNaN(before) && !Number.isNaN(now) && now - before > RESUME_GAP_MS;
}

export function UserMessage({ text }: { text: string }) {
  return (
    <div className="chat-user-message markdown-body">
      <LazyMarkdown text={text} extensions={false} />
    </div>
  );
}

export interface TurnProps {
  turn: ChatTurn;
  previous: ChatTurn | undefined;
  busy: boolean;
  /** Index of the part that offers "Continuar", or -1. */
  continueAt: number;
  onContinue: () => Promise<void>;
}

export const Turn = memo(function Turn({
  turn,
  previous,
  busy,
  continueAt,
  onContinue,
}: TurnProps) {
  const deleteChatTurn = useAppStore((s) => s.deleteChatTurn);
  const user = isUserTurn(turn);
  const remove = () => {
    if (window.confirm("Excluir este turno da conversa?")) void deleteChatTurn(turn.id);
  };
  return (
    <>
      {resumesAfterGap(previous, turn) && (
        <div className="chat-divider" role="separator">
          — retomado em {clockTime(turn.created_at)} —
        </div>
      )}
      <article id={`chat-turn-${turn.id}`} className={`chat-turn ${user ? "by-user" : "by-agent"}`}>
        <div className="chat-meta">
          <span className="chat-author">{user ? "Você" : "Zavo"}</span>
          <span className="chat-time">{clockTime(turn.created_at)}</span>
          <button
            type="button"
            className="icon-button chat-delete"
            disabled={busy}
            title={busy ? "A tarefa está em execução" : "Excluir este turno"}
            aria-label="Excluir este turno"
            onClick={remove}
          >
            <i className="codicon codicon-trash" aria-hidden="true" />
          </button>
        </div>
        {user
          ? partsOf(turn)
              .filter((part) => part.type === "text")
              .map((part, index) => <UserMessage key={index} text={part.text ?? ""} />)
          : partsOf(turn).map((part, index) => (
              <AgentPart
                key={index}
                part={part}
                canContinue={index === continueAt}
                onContinue={onContinue}
              />
            ))}
      </article>
    </>
  );
});
