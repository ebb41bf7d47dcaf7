// The earlier analyses: the list (searched 300 ms after the last key), one
// analysis opened read-only, and deleting. Failures go to the panel's error.

import { useCallback, useEffect, useRef, useState } from "react";
import { useAppStore } from "../../core/store";
import { toMessages, toRows, type AnalysisMessage, type HistoryRow } from "./records";
import { untitled } from "./historyTexts";

export const SEARCH_DELAY_MS = 300;

export interface HistoryList {
  rows: HistoryRow[];
  /** The trimmed search text the rows answer; empty for the plain list. */
  query: string;
}

export interface OpenedAnalysis {
  row: HistoryRow;
  messages: AnalysisMessage[];
}

export interface AnalysisHistory {
  list: HistoryList | null;
  search: string;
  opened: OpenedAnalysis | null;
  toggle(): void;
  setSearch(text: string): void;
  open(row: HistoryRow): Promise<void>;
  back(): void;
  remove(row: HistoryRow): Promise<void>;
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function useAnalysisHistory(showError: (message: string) => void): AnalysisHistory {
  const [list, setList] = useState<HistoryList | null>(null);
  const [search, setSearchText] = useState("");
  const [opened, setOpened] = useState<OpenedAnalysis | null>(null);
  // only the newest load may fill the list; closing outdates every load
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const searchAnalysisHistory = useAppStore((s) => s.searchAnalysisHistory);
  const readAnalysisHistory = useAppStore((s) => s.readAnalysisHistory);
  const deleteAnalysisHistory = useAppStore((s) => s.deleteAnalysisHistory);

  useEffect(() => () => clearTimeout(timer.current), []);

  const load = useCallback(
    async (query: string) => {
      const mine = ++generation.current;
      try {
        const answer = await searchAnalysisHistory(query || null);
        if (mine !== generation.current) return;
        setOpened(null);
        setList({ rows: toRows(answer.conversas), query });
      } catch (err) {
        if (mine === generation.current) showError(messageOf(err));
      }
    },
    [showError, searchAnalysisHistory],
  );

  return {
    list,
    search,
    opened,
    toggle() {
      clearTimeout(timer.current);
      if (list === null) {
        void load("");
        return;
      }
      generation.current++;
      setList(null);
      setOpened(null);
      setSearchText("");
    },
    setSearch(text) {
      setSearchText(text);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => void load(text.trim()), SEARCH_DELAY_MS);
    },
    async open(row) {
      try {
        const answer = await readAnalysisHistory(row.id);
        setOpened({ row, messages: toMessages(answer.tela) });
      } catch (err) {
        showError(messageOf(err));
      }
    },
    back: () => setOpened(null),
    async remove(row) {
      const question = `Apagar a análise "${row.titulo || untitled}" do histórico? Não dá para desfazer.`;
      if (!window.confirm(question)) return;
      try {
        await deleteAnalysisHistory(row.id);
        setList((was) => was && { ...was, rows: was.rows.filter((r) => r.id !== row.id) });
      } catch (err) {
        showError(messageOf(err));
      }
    },
  };
}
