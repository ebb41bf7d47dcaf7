// The conversation of the analysis: notice, hint, messages, the answer as it
// streams with what the model is doing, the error, a proposed search and the
// credits of the last answer. New content scrolls the end into view.

import { useEffect, useRef, useState } from "react";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { ChatMessage } from "./ChatMessage";
import type { SearchProposal } from "./records";
import { isStreaming, type AnalysisState } from "./state";

const HINT =
  "Pergunte o que quiser sobre os arquivos desta pasta — o que tem neles, compare, peça uma opinião, discuta o que o agente fez numa tarefa. Dá para colar ou arrastar imagens também.";

/** Whole seconds since `since`, ticking while shown. */
function useSecondsSince(since: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return Math.max(0, Math.floor((now - since) / 1000));
}

function ActivityLine({ since, tool }: { since: number; tool: string | null }) {
  const seconds = useSecondsSince(since);
  return (
    <div className="analysis-activity" role="status">
      <i className="codicon codicon-loading codicon-modifier-spin" aria-hidden="true" />
      {`${tool || "Pensando"}… (${seconds} s)`}
    </div>
  );
}

export function ErrorBanner({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <div className="analysis-error" role="alert">
      {error}
    </div>
  );
}

function ProposalBox({
  proposal,
  blocked,
  onSearch,
  onDismiss,
}: {
  proposal: SearchProposal;
  blocked: boolean;
  onSearch: () => void;
  onDismiss: () => void;
}) {
  return (
    <div className="analysis-proposal" role="group" aria-label="Pesquisa proposta">
      <div className="analysis-proposal-line">
        <i className="codicon codicon-globe" aria-hidden="true" />
        <span>
          O Zavo quer pesquisar na internet
          {proposal.assunto ? ` sobre ${proposal.assunto}` : ""}:
        </span>
      </div>
      <em className="analysis-proposal-query">“{proposal.consulta}”</em>
      <small>
        A consulta vai a um serviço de busca externo. Só esta pesquisa é liberada; o 🌐 continua
        desligado.
      </small>
      <div className="analysis-proposal-actions">
        <button type="button" className="btn" disabled={blocked} onClick={onSearch}>
          Pesquisar
        </button>
        <button type="button" className="btn secondary" onClick={onDismiss}>
          Agora não
        </button>
      </div>
    </div>
  );
}

export interface MessageListProps {
  state: AnalysisState;
  hidden: boolean;
  onSearch: () => void;
  onDismissProposal: () => void;
}

export function MessageList({ state, hidden, onSearch, onDismissProposal }: MessageListProps) {
  const streaming = isStreaming(state);
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [state.messages, state.answer, state.tool]);

  return (
    <div className="analysis-messages" role="log" aria-label="Conversa da análise" hidden={hidden}>
      {state.notice && (
        <div className="analysis-notice">
          <i className="codicon codicon-shield" aria-hidden="true" />
          <div className="markdown-body">
            <LazyMarkdown text={state.notice} extensions={false} />
          </div>
        </div>
      )}
      {state.messages.length === 0 && !streaming && <p className="analysis-hint">{HINT}</p>}
      {state.messages.map((message, index) => (
        <ChatMessage key={index} message={message} />
      ))}
      {streaming && state.answer && (
        <article className="analysis-message by-agent streaming">
          <div className="markdown-body">
            <LazyMarkdown text={state.answer} />
          </div>
        </article>
      )}
      {state.streamingSince !== null && (
        <ActivityLine since={state.streamingSince} tool={state.tool} />
      )}
      <ErrorBanner error={state.error} />
      {state.proposal && !streaming && (
        <ProposalBox
          proposal={state.proposal}
          blocked={state.searchBlocked}
          onSearch={onSearch}
          onDismiss={onDismissProposal}
        />
      )}
      {state.credits > 0 && !streaming && (
        <p className="analysis-credits">
          {state.credits.toLocaleString("pt-BR")} crédito(s) nesta resposta
        </p>
      )}
      <div ref={end} className="analysis-end" />
    </div>
  );
}
