// The analysis header: the folder, the model grade, history and a new
// analysis; then, when the model allows it, the reasoning level.

import { REASONING_LEVELS, modeLabel, type Reasoning } from "./choices";
import { Segments } from "./Segments";

export interface AnalysisHeaderProps {
  folder: string;
  modes: string[];
  mode: string | null;
  streaming: boolean;
  historyOpen: boolean;
  onMode: (mode: string) => void;
  onHistory: () => void;
  onNew: () => void;
}

export function AnalysisHeader({
  folder,
  modes,
  mode,
  streaming,
  historyOpen,
  onMode,
  onHistory,
  onNew,
}: AnalysisHeaderProps) {
  return (
    <div className="analysis-header">
      <span className="analysis-folder" title={folder}>
        <i className="codicon codicon-comment-discussion" aria-hidden="true" />
        Esta pasta
      </span>
      {modes.length > 0 && (
        <Segments
          label="Modelo da análise"
          options={modes.map((value) => ({ value, ...modeLabel(value) }))}
          value={mode}
          disabled={streaming}
          onChoose={onMode}
        />
      )}
      <span className="analysis-header-actions">
        <button
          type="button"
          className={historyOpen ? "icon-button marked" : "icon-button"}
          title="Análises anteriores"
          aria-label="Análises anteriores"
          aria-pressed={historyOpen}
          disabled={streaming}
          onClick={onHistory}
        >
          <i className="codicon codicon-history" aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          title="Nova análise (a atual vai para o histórico)"
          aria-label="Nova análise"
          disabled={streaming}
          onClick={onNew}
        >
          <i className="codicon codicon-add" aria-hidden="true" />
        </button>
      </span>
    </div>
  );
}

export function ReasoningRow({
  reasoning,
  disabled,
  onChoose,
}: {
  reasoning: Reasoning;
  disabled: boolean;
  onChoose: (reasoning: Reasoning) => void;
}) {
  return (
    <div className="analysis-reasoning">
      <span>Pensamento</span>
      <Segments
        label="Pensamento do modelo"
        options={REASONING_LEVELS}
        value={reasoning}
        disabled={disabled}
        onChoose={onChoose}
      />
    </div>
  );
}
