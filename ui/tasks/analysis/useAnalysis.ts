// Drives one analysis: opens it for the work folder, sends messages and
// folds the streamed answer, stops it, and starts a new one.

import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { protectionLevelForSend } from "../../core/protection";
import { useAppStore } from "../../core/store";
import { appendImages, imagePayload, readImages } from "./attachments";
import {
  chosenMode,
  storedReasoning,
  storedSearch,
  storeMode,
  storeReasoning,
  storeSearch,
  type Reasoning,
} from "./choices";
import { toOpening } from "./records";
import { analysisReducer, initialAnalysisState, isStreaming, type AnalysisState } from "./state";

const SEARCH_CONFIRM =
  "Ligar a pesquisa na internet nesta análise?\n\n" +
  "O Zavo passa a pesquisar quando a pergunta precisar. As consultas (nunca o conteúdo dos seus arquivos) vão para um serviço de busca externo.";

export const AUTHORISED_SEARCH_PREFIX = "Autorizo a pesquisa: ";

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

export interface AnalysisActions {
  setText(text: string): void;
  chooseMode(mode: string): void;
  chooseReasoning(reasoning: Reasoning): void;
  toggleSearch(): void;
  addFiles(files: readonly File[]): Promise<void>;
  removeImage(index: number): void;
  /** Sends the text box, or `given` as an authorised search. */
  send(given?: string): Promise<void>;
  authoriseSearch(): Promise<void>;
  dropProposal(): void;
  stop(): void;
  newAnalysis(): Promise<void>;
  showError(message: string): void;
}

export function useAnalysis(folder: string | null): [AnalysisState, AnalysisActions] {
  const [state, dispatch] = useReducer(analysisReducer, undefined, () =>
    initialAnalysisState(storedReasoning(), storedSearch()),
  );
  // the handlers below read the newest state, not the one of their render
  const latest = useRef(state);
  useLayoutEffect(() => {
    latest.current = state;
  }, [state]);
  const stream = useRef<AbortController | null>(null);
  const openAnalysis = useAppStore((s) => s.openAnalysis);
  const sendAnalysisMessage = useAppStore((s) => s.sendAnalysisMessage);
  const startNewAnalysis = useAppStore((s) => s.startNewAnalysis);
  const showError = useCallback((message: string) => dispatch({ type: "error", message }), []);

  useEffect(() => {
    if (!folder) return;
    let current = true;
    dispatch({ type: "opening" });
    openAnalysis().then(
      async (answer) => {
        if (!current) return;
        const opening = toOpening(answer);
        dispatch({
          type: "opened",
          opening,
          mode: chosenMode(opening.modes, opening.modeDefault),
        });
        const level = await protectionLevelForSend();
        if (current) {
          dispatch({ type: "searchBlocked", blocked: level === "padrao" || level === "rigoroso" });
        }
      },
      (err: unknown) => {
        if (current) dispatch({ type: "error", message: messageOf(err) });
      },
    );
    return () => {
      current = false;
    };
  }, [folder, openAnalysis]);

  // an answer never streams on behind a panel that is gone
  useEffect(() => () => stream.current?.abort(), []);

  const send = useCallback(
    async (given?: string) => {
      const s = latest.current;
      const text = (given ?? s.text).trim();
      const images = given === undefined ? s.images : [];
      if ((text === "" && images.length === 0) || stream.current || isStreaming(s)) return;
      const pesquisa = (s.searchOn || given !== undefined) && s.searchAvailable && !s.searchBlocked;
      const controller = new AbortController();
      stream.current = controller;
      dispatch({
        type: "sent",
        text,
        images: images.length,
        keepText: given !== undefined,
        at: Date.now(),
      });
      let answered = false;
      try {
        await sendAnalysisMessage(
          {
            texto: text,
            modo: s.mode,
            raciocinio: s.reasoning,
            imagens: images.map(imagePayload),
            pesquisa,
          },
          (chunk) => {
            answered = true;
            dispatch({ type: "chunk", chunk });
          },
          controller.signal,
        );
      } catch (err) {
        if (controller.signal.aborted) {
          // stopped by the user: silent
        } else if (answered) {
          dispatch({ type: "error", message: messageOf(err) });
        } else {
          // nothing was answered: the message is not lost, it waits to be sent again
          const text = given === undefined ? s.text : null;
          dispatch({ type: "refused", message: messageOf(err), text, images });
        }
      } finally {
        stream.current = null;
        dispatch({ type: "ended", interrupted: controller.signal.aborted });
      }
    },
    [sendAnalysisMessage],
  );

  const actions: AnalysisActions = {
    setText: (text) => dispatch({ type: "text", text }),
    chooseMode(mode) {
      storeMode(mode);
      dispatch({ type: "mode", mode });
    },
    chooseReasoning(reasoning) {
      storeReasoning(reasoning);
      dispatch({ type: "reasoning", reasoning });
    },
    toggleSearch() {
      const on = !latest.current.searchOn;
      if (on && !window.confirm(SEARCH_CONFIRM)) return;
      storeSearch(on);
      dispatch({ type: "search", on });
    },
    async addFiles(files) {
      const read = await readImages(files).catch((err: unknown) => {
        dispatch({ type: "error", message: messageOf(err) });
        return null;
      });
      if (!read) return;
      const { images, error } = appendImages(latest.current.images, read.images);
      latest.current = { ...latest.current, images };
      dispatch({ type: "images", images, error: error ?? read.error });
    },
    removeImage(index) {
      const images = latest.current.images.filter((_, i) => i !== index);
      dispatch({ type: "images", images, error: null });
    },
    send,
    async authoriseSearch() {
      const proposal = latest.current.proposal;
      if (proposal) await send(AUTHORISED_SEARCH_PREFIX + proposal.consulta);
    },
    dropProposal: () => dispatch({ type: "proposalDropped" }),
    stop: () => stream.current?.abort(),
    async newAnalysis() {
      if (stream.current) return;
      await startNewAnalysis().catch(() => undefined);
      dispatch({ type: "cleared" });
    },
    showError,
  };
  return [state, actions];
}
