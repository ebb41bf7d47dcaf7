// Analysis mode of the agent panel: a read-only conversation about the work
// folder, with images, optional internet search and the earlier analyses.

import type { DragEvent } from "react";
import { useAppStore } from "../../core/store";
import { AnalysisComposer } from "./AnalysisComposer";
import { AnalysisHeader, ReasoningRow } from "./AnalysisHeader";
import { HistoryView } from "./HistoryView";
import { MessageList } from "./MessageList";
import { isStreaming } from "./state";
import { useAnalysis } from "./useAnalysis";
import { useAnalysisHistory } from "./useAnalysisHistory";
import "./analysis.css";

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer.types).includes("Files");

function FolderAnalysis({ folder }: { folder: string }) {
  const [state, actions] = useAnalysis(folder);
  const history = useAnalysisHistory(actions.showError);
  const streaming = isStreaming(state);

  const onDragOver = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    void actions.addFiles(Array.from(event.dataTransfer.files));
  };

  return (
    <div className="analysis-panel" onDragOver={onDragOver} onDrop={onDrop}>
      <AnalysisHeader
        folder={folder}
        modes={state.modes}
        mode={state.mode}
        streaming={streaming}
        historyOpen={history.list !== null}
        onMode={actions.chooseMode}
        onHistory={history.toggle}
        onNew={() => void actions.newAnalysis()}
      />
      {state.reasoningAvailable && (
        <ReasoningRow
          reasoning={state.reasoning}
          disabled={streaming}
          onChoose={actions.chooseReasoning}
        />
      )}
      <MessageList
        state={state}
        hidden={history.list !== null}
        onSearch={() => void actions.authoriseSearch()}
        onDismissProposal={actions.dropProposal}
      />
      {history.list !== null && (
        <HistoryView list={history.list} history={history} error={state.error} />
      )}
      <AnalysisComposer state={state} actions={actions} />
    </div>
  );
}

export function AnalysisPanel() {
  const folder = useAppStore((s) => s.scope?.root_path || null);
  return (
    <section className="agent-analysis" aria-label="Análise">
      {folder ? (
        <FolderAnalysis folder={folder} />
      ) : (
        <div className="analysis-no-folder">
          <i className="codicon codicon-folder" aria-hidden="true" />
          <p>Escolha uma pasta de trabalho para analisá-la.</p>
        </div>
      )}
    </section>
  );
}
