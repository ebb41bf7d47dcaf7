// The inside of the message list: stored turns, messages still on their way,
// the empty state, the changes the task applied, the pending question, the
// error line and, at the end, the live activity of a working task or the
// result of a finished one.

import { useCallback } from "react";
import type { ChatTurn } from "../../core/api";
import { useAppStore } from "../../core/store";
import { LiveActivity } from "../activity";
import { QuestionBox } from "../plan";
import { AppliedChanges } from "../review/AppliedChanges";
import { SwitchProfileButton } from "./AgentPart";
import { partsOf } from "./parts";
import { resultBanner } from "./resultBanner";
import { activeTaskBusy, latestStatusEvent, listedTask } from "./taskState";
import { Turn, UserMessage } from "./Turn";

const NO_TURNS: ChatTurn[] = [];

/** The stop box that may offer "Continuar" is the very last part of the conversation. */
export function continueIndex(turns: readonly ChatTurn[], busy: boolean, pending: number): number {
  const last = turns.at(-1);
  if (!last || busy || pending > 0 || last.role !== "agent") return -1;
  const parts = partsOf(last);
  return parts.at(-1)?.type === "parada" ? parts.length - 1 : -1;
}

export function ResultBanner({ hasTurns, busy }: { hasTurns: boolean; busy: boolean }) {
  const task = useAppStore(listedTask);
  const latest = useAppStore((s) =>
    s.activeTaskId ? latestStatusEvent(s.events[s.activeTaskId]) : null,
  );
  const modoPacote = useAppStore((s) => s.modoPacote);
  const banner = resultBanner(task, hasTurns, busy, latest, modoPacote);
  if (!banner) return null;
  const classes = ["result-banner", banner.status, banner.unverified ? "unverified" : ""];
  return (
    <div className={classes.join(" ").trim()} role="status">
      <div className="result-banner-line">
        <i className={`codicon codicon-${banner.icon}`} aria-hidden="true" />
        <span>{banner.text}</span>
      </div>
      {banner.switchProfile && <SwitchProfileButton />}
    </div>
  );
}

export interface ConversationProps {
  pending: readonly string[];
  send: (text: string) => Promise<void>;
}

export function Conversation({ pending, send }: ConversationProps) {
  const turns = useAppStore((s) => (s.activeTaskId && s.chatTurns[s.activeTaskId]) || NO_TURNS);
  const busy = useAppStore(activeTaskBusy);
  const error = useAppStore((s) => s.error);
  const continueAt = continueIndex(turns, busy, pending.length);
  const sendContinue = useCallback(() => send("Continuar."), [send]);

  return (
    <>
      {turns.map((turn, index) => (
        <Turn
          key={turn.id}
          turn={turn}
          previous={turns[index - 1]}
          busy={busy}
          continueAt={index === turns.length - 1 ? continueAt : -1}
          onContinue={sendContinue}
        />
      ))}
      {pending.map((text, index) => (
        <div key={index} className="chat-turn by-user pending">
          <UserMessage text={text} />
        </div>
      ))}
      {turns.length === 0 && pending.length === 0 && (
        <div className="chat-empty">
          <i className="codicon codicon-comment-discussion" aria-hidden="true" />
          <p>Descreva o que o Zavo deve fazer</p>
        </div>
      )}
      <AppliedChanges />
      <div className="question-anchor">
        <QuestionBox />
      </div>
      {error && (
        <div className="chat-error" role="alert">
          {error}
        </div>
      )}
      {busy ? <LiveActivity /> : <ResultBanner hasTurns={turns.length > 0} busy={busy} />}
    </>
  );
}
