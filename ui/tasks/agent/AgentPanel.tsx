// The agent panel at the right of the workbench: the mode tabs, the header of
// task mode, and in task mode the conversation with its control row, the
// protection review and the composer.

import { useCallback, useEffect, useState } from "react";
import type { ChatTurn } from "../../core/api";
import { useAppStore, useAppStoreApi } from "../../core/store";
import { workbenchSlots } from "../../core/workbench/slots";
import { AutonomyToggle, Composer, ProtectionReviewDialog } from "../composer";
import {
  Conversation,
  HistoryMenu,
  NoticeBanner,
  SummaryCard,
  composerDisabled,
} from "../conversation";
import { AnalysisPanel } from "../analysis";
import { CaptureButton, ProcedureCapture } from "../modules";
import { QuestionBanner, TaskControls } from "../plan";
import { storePanelMode, storedPanelMode, type PanelMode } from "./panelMode";
import { useStickyScroll } from "./stickyScroll";
import "./agent.css";

const QUESTION_ANCHOR = ".question-anchor";

function ModeTabs({ mode, onChange }: { mode: PanelMode; onChange: (mode: PanelMode) => void }) {
  const tab = (value: PanelMode, label: string, title: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === value}
      className={mode === value ? "agent-tab ativa" : "agent-tab"}
      title={title}
      onClick={() => onChange(value)}
    >
      {label}
    </button>
  );
  return (
    <div className="agent-tabs" role="tablist" aria-label="Modo do painel">
      {tab(
        "tarefa",
        "Tarefa",
        "Tarefa: o Zavo executa o pedido, com plano, aprovações e proteção de dados",
      )}
      {tab(
        "conversa",
        "Análise",
        "Análise: o Zavo lê e analisa a pasta — não altera nada, sem as proteções do modo Tarefa",
      )}
    </div>
  );
}

function TaskHeaderActions() {
  const startNewConversation = useAppStore((s) => s.startNewConversation);
  return (
    <div className="agent-header-actions">
      <HistoryMenu />
      <button
        type="button"
        className="header-button"
        title="Nova conversa (esquece a atual e começa do zero)"
        onClick={startNewConversation}
      >
        <i className="codicon codicon-add" aria-hidden="true" />
        Novo chat
      </button>
    </div>
  );
}

const NO_TURNS: ChatTurn[] = [];

/**
 * Messages sent but not yet among the task's turns. They belong to one task
 * and one fetch of its turns: either changing drops them.
 */
function usePendingBubbles(activeTaskId: string | null, turns: ChatTurn[]) {
  const [pending, setPending] = useState<{ owner: unknown[]; texts: string[] }>({
    owner: [activeTaskId, turns],
    texts: [],
  });
  const current = pending.owner[0] === activeTaskId && pending.owner[1] === turns;
  if (!current) setPending({ owner: [activeTaskId, turns], texts: [] });
  const store = useAppStoreApi();
  const add = useCallback(
    (text: string) => {
      const { activeTaskId: id, chatTurns } = store.getState();
      const owner = [id, (id && chatTurns[id]) || NO_TURNS];
      setPending((was) =>
        was.owner[0] === owner[0] && was.owner[1] === owner[1]
          ? { owner: was.owner, texts: [...was.texts, text] }
          : { owner, texts: [text] },
      );
    },
    [store],
  );
  return { pending: current ? pending.texts : NO_TEXTS, add };
}

const NO_TEXTS: string[] = [];

function TaskMode() {
  const activeTaskId = useAppStore((s) => s.activeTaskId);
  const turns = useAppStore((s) => (s.activeTaskId && s.chatTurns[s.activeTaskId]) || NO_TURNS);
  const questionPending = useAppStore((s) => s.pendingQuestion !== null);
  const error = useAppStore((s) => s.error);
  const disabled = useAppStore(composerDisabled);
  const fetchChatTurns = useAppStore((s) => s.fetchChatTurns);
  const store = useAppStoreApi();
  const { pending, add } = usePendingBubbles(activeTaskId, turns);
  const { ProtectionControl } = workbenchSlots;
  const list = useStickyScroll<HTMLDivElement>({
    activeTaskId,
    questionPending,
    error,
    questionSelector: QUESTION_ANCHOR,
  });

  useEffect(() => {
    if (activeTaskId) void fetchChatTurns(activeTaskId);
  }, [activeTaskId, fetchChatTurns]);

  const send = useCallback(
    async (text: string, moduleId: string | null = null) => {
      const trimmed = text.trim();
      if (trimmed === "") return;
      add(trimmed);
      await store.getState().sendMessage(trimmed, moduleId);
    },
    [add, store],
  );

  return (
    <>
      <QuestionBanner />
      <SummaryCard />
      <NoticeBanner />
      <div className="agent-messages" ref={list} role="log" aria-label="Conversa">
        <Conversation pending={pending} send={send} />
      </div>
      <div className="agent-control-row">
        <TaskControls />
        <ProtectionControl />
        <AutonomyToggle />
      </div>
      <ProtectionReviewDialog />
      <Composer disabled={disabled} send={send} />
    </>
  );
}

export function AgentPanel() {
  const [mode, setMode] = useState<PanelMode>(storedPanelMode);
  const choose = (next: PanelMode) => {
    setMode(next);
    storePanelMode(next);
  };
  return (
    <div className="agent-shell">
      <header className="agent-header">
        <ModeTabs mode={mode} onChange={choose} />
        {mode === "tarefa" && <CaptureButton />}
        {mode === "tarefa" && <TaskHeaderActions />}
      </header>
      {mode === "tarefa" && <ProcedureCapture />}
      {mode === "tarefa" ? <TaskMode /> : <AnalysisPanel />}
    </div>
  );
}
