// The analysis panel's state and every change to it. Effects (requests,
// storage, timers) live in the hooks; this only folds what happened.

import type { ConversationChunk } from "../../core/api";
import type { Attachment } from "./attachments";
import type { Reasoning } from "./choices";
import { toProposal, type AnalysisMessage, type Opening, type SearchProposal } from "./records";

export const IMAGE_ONLY_QUESTION = "O que você vê nesta imagem?";

export interface AnalysisState {
  notice: string | null;
  messages: AnalysisMessage[];
  modes: string[];
  reasoningAvailable: boolean;
  searchAvailable: boolean;
  searchBlocked: boolean;
  mode: string | null;
  reasoning: Reasoning;
  searchOn: boolean;
  text: string;
  images: Attachment[];
  /** The answer streamed so far. */
  answer: string;
  tool: string | null;
  /** When the streaming answer was asked for (ms since the epoch); null while idle. */
  streamingSince: number | null;
  error: string | null;
  credits: number;
  proposal: SearchProposal | null;
}

export function initialAnalysisState(reasoning: Reasoning, searchOn: boolean): AnalysisState {
  return {
    notice: null,
    messages: [],
    modes: [],
    reasoningAvailable: false,
    searchAvailable: false,
    searchBlocked: false,
    mode: null,
    reasoning,
    searchOn,
    text: "",
    images: [],
    answer: "",
    tool: null,
    streamingSince: null,
    error: null,
    credits: 0,
    proposal: null,
  };
}

export type AnalysisAction =
  | { type: "opening" }
  | { type: "opened"; opening: Opening; mode: string | null }
  | { type: "searchBlocked"; blocked: boolean }
  | { type: "error"; message: string | null }
  | { type: "mode"; mode: string }
  | { type: "reasoning"; reasoning: Reasoning }
  | { type: "search"; on: boolean }
  | { type: "text"; text: string }
  | { type: "images"; images: Attachment[]; error: string | null }
  | { type: "sent"; text: string; images: number; keepText: boolean; at: number }
  | { type: "chunk"; chunk: ConversationChunk }
  /** The service did not take the message: it goes back to the composer. */
  | { type: "refused"; message: string; text: string | null; images: Attachment[] }
  | { type: "ended"; interrupted?: boolean }
  | { type: "cleared" }
  | { type: "proposalDropped" };

export function analysisReducer(state: AnalysisState, action: AnalysisAction): AnalysisState {
  switch (action.type) {
    case "opening":
      return { ...state, error: null };
    case "opened": {
      const o = action.opening;
      return {
        ...state,
        notice: o.notice,
        messages: o.messages,
        modes: o.modes,
        reasoningAvailable: o.reasoningAvailable,
        searchAvailable: o.searchAvailable,
        mode: action.mode,
      };
    }
    case "searchBlocked":
      return { ...state, searchBlocked: action.blocked };
    case "error":
      return { ...state, error: action.message };
    case "mode":
      return { ...state, mode: action.mode };
    case "reasoning":
      return { ...state, reasoning: action.reasoning };
    case "search":
      return { ...state, searchOn: action.on };
    case "text":
      return { ...state, text: action.text };
    case "images":
      return { ...state, images: action.images, error: action.error ?? state.error };
    case "sent": {
      const question: AnalysisMessage = {
        role: "user",
        content: action.text || IMAGE_ONLY_QUESTION,
      };
      if (action.images > 0) question.imagens = action.images;
      return {
        ...state,
        proposal: null,
        text: action.keepText ? state.text : "",
        images: [],
        error: null,
        credits: 0,
        messages: [...state.messages, question],
        answer: "",
        tool: null,
        streamingSince: action.at,
      };
    }
    case "chunk":
      return foldChunk(state, action.chunk);
    case "refused":
      return {
        ...state,
        messages: state.messages.slice(0, -1),
        text: action.text ?? state.text,
        images: action.images,
        error: action.message,
      };
    case "ended": {
      const answer: AnalysisMessage = { role: "assistant", content: state.answer.trim() };
      if (action.interrupted) answer.interrompida = true;
      return {
        ...state,
        messages: answer.content ? [...state.messages, answer] : state.messages,
        answer: "",
        tool: null,
        streamingSince: null,
      };
    }
    case "cleared":
      return { ...state, messages: [], credits: 0, error: null };
    case "proposalDropped":
      return { ...state, proposal: null };
  }
}

/** One streamed chunk; unknown kinds change nothing. */
export function foldChunk(state: AnalysisState, chunk: ConversationChunk): AnalysisState {
  switch (chunk.tipo) {
    case "texto":
      return { ...state, answer: state.answer + String(chunk.texto ?? ""), tool: null };
    case "ferramenta":
      return { ...state, tool: String(chunk.rotulo ?? "") || null };
    case "fim": {
      const credits = Number(chunk.creditos);
      return { ...state, credits: Number.isFinite(credits) ? credits : 0 };
    }
    case "erro":
      return { ...state, error: String(chunk.texto ?? "") };
    case "proposta_pesquisa":
      return { ...state, proposal: toProposal(chunk) };
    default:
      return state;
  }
}

export const isStreaming = (state: AnalysisState) => state.streamingSince !== null;
