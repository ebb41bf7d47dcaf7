// The earlier analyses in place of the conversation: a search field and the
// rows, or one analysis read-only.

import { useEffect, useRef } from "react";
import { ChatMessage } from "./ChatMessage";
import { analysisDate, emptyListText, moreMatches, rowInfo, untitled } from "./historyTexts";
import { ErrorBanner } from "./MessageList";
import type { HistoryRow } from "./records";
import type { AnalysisHistory, HistoryList, OpenedAnalysis } from "./useAnalysisHistory";

function Row({
  row,
  onOpen,
  onRemove,
}: {
  row: HistoryRow;
  onOpen: () => void;
  onRemove: () => void;
}) {
  const more = moreMatches(row);
  return (
    <li className="analysis-history-row">
      <div className="analysis-history-main">
        <button type="button" className="analysis-history-title" onClick={onOpen}>
          {row.titulo || untitled}
        </button>
        <div className="analysis-history-info">{rowInfo(row)}</div>
        {row.trechos?.map((excerpt, index) => (
          <div key={index} className="analysis-history-excerpt">
            {excerpt}
          </div>
        ))}
        {more && <div className="analysis-history-more">{more}</div>}
      </div>
      <button
        type="button"
        className="icon-button"
        title="Apagar esta análise do histórico"
        aria-label="Apagar esta análise do histórico"
        onClick={onRemove}
      >
        <i className="codicon codicon-trash" aria-hidden="true" />
      </button>
    </li>
  );
}

function ReadOnly({ opened, onBack }: { opened: OpenedAnalysis; onBack: () => void }) {
  return (
    <>
      <div className="analysis-readonly-head">
        <button type="button" className="header-button" onClick={onBack}>
          <i className="codicon codicon-arrow-left" aria-hidden="true" />
          Voltar à lista
        </button>
        <span>{analysisDate(opened.row.inicio)} — só leitura</span>
      </div>
      {opened.messages.map((message, index) => (
        <ChatMessage key={index} message={message} />
      ))}
    </>
  );
}

function List({ list, history }: { list: HistoryList; history: AnalysisHistory }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  return (
    <>
      <input
        ref={field}
        type="search"
        className="analysis-history-search"
        placeholder="Buscar nas análises…"
        aria-label="Buscar nas análises"
        value={history.search}
        onChange={(event) => history.setSearch(event.target.value)}
      />
      {list.rows.length === 0 ? (
        <p className="analysis-hint">{emptyListText(list.query)}</p>
      ) : (
        <ul className="analysis-history-list">
          {list.rows.map((row) => (
            <Row
              key={row.id}
              row={row}
              onOpen={() => void history.open(row)}
              onRemove={() => void history.remove(row)}
            />
          ))}
        </ul>
      )}
    </>
  );
}

export function HistoryView({
  list,
  history,
  error,
}: {
  list: HistoryList;
  history: AnalysisHistory;
  error: string | null;
}) {
  return (
    <div
      className="analysis-messages analysis-history"
      role="region"
      aria-label="Análises anteriores"
    >
      {history.opened ? (
        <ReadOnly opened={history.opened} onBack={history.back} />
      ) : (
        <List list={list} history={history} />
      )}
      {/* the conversation, and its error banner, is hidden behind the history */}
      <ErrorBanner error={error} />
    </div>
  );
}
