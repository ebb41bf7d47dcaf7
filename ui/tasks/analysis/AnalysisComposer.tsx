// The bottom of the analysis panel: attached images, the attach button, the
// internet-search switch and the text box with its send or stop button.

import { useRef, type ClipboardEvent, type KeyboardEvent } from "react";
import { MAX_IMAGES } from "./attachments";
import { isStreaming, type AnalysisState } from "./state";
import type { AnalysisActions } from "./useAnalysis";

function searchTitle(blocked: boolean, on: boolean): string {
  if (blocked) return "Pesquisa na internet indisponível: esta pasta usa proteção de dados";
  return on
    ? "Pesquisa na internet LIGADA: o Zavo pesquisa quando precisar (clique para desligar)"
    : "Ligar pesquisa na internet nesta análise (as consultas vão a um serviço de busca externo)";
}

export function AnalysisComposer({
  state,
  actions,
}: {
  state: AnalysisState;
  actions: AnalysisActions;
}) {
  const streaming = isStreaming(state);
  const picker = useRef<HTMLInputElement>(null);
  // a blocked folder never searches, whatever the stored switch says
  const searchOn = state.searchOn && state.searchAvailable && !state.searchBlocked;

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void actions.send();
  };
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(event.clipboardData?.files ?? []);
    if (!files.some((file) => file.type.startsWith("image/"))) return;
    event.preventDefault();
    void actions.addFiles(files);
  };

  return (
    <div className="analysis-composer">
      {state.images.length > 0 && (
        <ul className="analysis-thumbs" aria-label="Imagens anexadas">
          {state.images.map((image, index) => (
            <li key={index} className="analysis-thumb">
              <img src={image.dataUrl} alt={image.name} />
              <button
                type="button"
                title="Remover"
                aria-label={`Remover ${image.name}`}
                onClick={() => actions.removeImage(index)}
              >
                <i className="codicon codicon-close" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="analysis-tools">
        <button
          type="button"
          className="icon-button"
          title="Anexar imagem (ou cole/arraste na conversa)"
          aria-label="Anexar imagem"
          disabled={streaming || state.images.length >= MAX_IMAGES}
          onClick={() => picker.current?.click()}
        >
          <i className="codicon codicon-file-media" aria-hidden="true" />
        </button>
        <input
          ref={picker}
          type="file"
          accept="image/*"
          multiple
          hidden
          data-testid="analysis-file-input"
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = "";
            void actions.addFiles(files);
          }}
        />
        {state.searchAvailable && (
          <button
            type="button"
            className={searchOn ? "icon-button analysis-search on" : "icon-button analysis-search"}
            title={searchTitle(state.searchBlocked, searchOn)}
            aria-label="Pesquisa na internet"
            aria-pressed={searchOn}
            disabled={streaming || state.searchBlocked}
            onClick={actions.toggleSearch}
          >
            <i className="codicon codicon-globe" aria-hidden="true" />
          </button>
        )}
      </div>
      <div className="composer-box">
        <textarea
          rows={3}
          aria-label="Mensagem da análise"
          placeholder={
            searchOn
              ? "Converse sobre a pasta ou pergunte algo da internet… (Enter envia)"
              : "Converse sobre a pasta… (Enter envia, Shift+Enter quebra linha)"
          }
          value={state.text}
          onChange={(event) => actions.setText(event.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {streaming ? (
          <button
            type="button"
            className="composer-send analysis-stop"
            title="Parar"
            aria-label="Parar"
            onClick={actions.stop}
          >
            <i className="codicon codicon-debug-stop" aria-hidden="true" />
          </button>
        ) : (
          <button
            type="button"
            className="composer-send"
            title="Enviar"
            aria-label="Enviar"
            disabled={state.text.trim() === "" && state.images.length === 0}
            onClick={() => void actions.send()}
          >
            <i className="codicon codicon-send" aria-hidden="true" />
          </button>
        )}
      </div>
    </div>
  );
}
