// The model name with its suggestions, discovery button and discovery answer.

import { useId } from "react";
import type { ModelDiscovery } from "../../core/store";
import { discoveryMessage } from "./feedback";

export function ModelField({
  model,
  onModel,
  suggestions,
  discovery,
  discovering,
  canDiscover,
  onDiscover,
  ollama,
}: {
  model: string;
  onModel: (model: string) => void;
  suggestions: string[];
  discovery: ModelDiscovery | null;
  discovering: boolean;
  canDiscover: boolean;
  onDiscover: () => void;
  ollama: boolean;
}) {
  const message = discovery && discoveryMessage(discovery, ollama);
  const inputId = useId();
  return (
    <>
      <div className="campo-rotulado">
        <label className="campo-nome" htmlFor={inputId}>
          Modelo
        </label>
        <span className="profile-model-row">
          <input
            id={inputId}
            className="chat-input"
            list="model-suggestions"
            placeholder="ex: deepseek-v4-pro"
            value={model}
            onChange={(e) => onModel(e.target.value)}
          />
          <button
            type="button"
            className="btn secondary"
            disabled={!canDiscover || discovering}
            onClick={onDiscover}
          >
            {discovering ? "Buscando…" : "Buscar modelos"}
          </button>
        </span>
      </div>
      <datalist id="model-suggestions">
        {suggestions.map((name) => (
          <option key={name} value={name} />
        ))}
      </datalist>
      {discovery && discovery.models.length > 0 && (
        <div className="chat-message profile-discovered">
          <span>{discovery.models.length} modelo(s) encontrado(s) — clique para preencher:</span>
          <span className="diff-actions">
            {discovery.models.map((name) => (
              <button
                key={name}
                type="button"
                className="btn secondary"
                onClick={() => onModel(name)}
              >
                {name}
              </button>
            ))}
          </span>
        </div>
      )}
      {message && <p className="chat-message profile-discovery-error">{message}</p>}
    </>
  );
}
