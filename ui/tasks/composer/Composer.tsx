// The text box at the bottom of the agent panel: Enter sends, Shift+Enter
// breaks the line; a prepared text (from a module or a procedure) arrives
// through the store's composer draft.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useAppStoreApi, type ComposerDraft } from "../../core/store";
import { placeCaret } from "./placeholder";
import { ReasoningChoice } from "./ReasoningChoice";

export interface ComposerProps {
  disabled: boolean;
  /** The panel's send path; rejects when the request did not go. */
  send: (text: string, moduleId: string | null) => Promise<void>;
}

export function Composer({ disabled, send }: ComposerProps) {
  const [text, setText] = useState("");
  const [moduleId, setModuleId] = useState<string | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  // one send at a time: a second Enter while the first is on its way does nothing
  const sending = useRef(false);
  const store = useAppStoreApi();

  useEffect(() => {
    const take = (draft: ComposerDraft | null) => {
      if (!draft) return;
      setText(draft.text);
      setModuleId(draft.moduleId);
      store.getState().clearComposerDraft();
      requestAnimationFrame(() => {
        if (box.current) placeCaret(box.current, draft.text);
      });
    };
    take(store.getState().composerDraft);
    return store.subscribe((state, previous) => {
      if (state.composerDraft !== previous.composerDraft) take(state.composerDraft);
    });
  }, [store]);

  const blank = text.trim() === "";
  const submit = async () => {
    if (disabled || blank || sending.current) return;
    sending.current = true;
    try {
      await send(text.trim(), moduleId);
    } catch {
      // the text stays for another try; the store shows why it failed
      return;
    } finally {
      sending.current = false;
    }
    setText("");
    setModuleId(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void submit();
  };

  return (
    <div className="composer">
      <ReasoningChoice />
      <div className="composer-box">
        <textarea
          ref={box}
          rows={4}
          placeholder="Descreva a tarefa em linguagem natural…"
          aria-label="Mensagem para o Zavo"
          value={text}
          disabled={disabled}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="composer-send"
          title="Enviar"
          aria-label="Enviar"
          disabled={disabled || blank}
          onClick={() => void submit()}
        >
          <i className="codicon codicon-send" aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
