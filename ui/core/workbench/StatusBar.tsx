// The bar along the bottom edge: service line, task figures, memory, pending
// changes, the terminal button, the user and the theme switch.

import { useEffect, useState } from "react";
import { hostIsWindows } from "../platform";
import { useAppStore } from "../store";
import { contextMeter, serviceLine, tokenCount } from "./statusTexts";
import { workbenchSlots } from "./slots";
import { pendingChangeCount } from "./WorkspaceCards";

const MEMORY_MS = 3_000;

interface HeapFigures {
  usedJSHeapSize: number;
  jsHeapSizeLimit: number;
}

function heapPercent(): number | null {
  const memory = (performance as Performance & { memory?: HeapFigures }).memory;
  if (!memory || !(memory.jsHeapSizeLimit > 0)) return null;
  return Math.round((memory.usedJSHeapSize / memory.jsHeapSizeLimit) * 100);
}

function MemoryUse() {
  const [percent, setPercent] = useState<number | null>(heapPercent);
  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | null = null;
    // nobody reads the figure while the window is hidden: read again on return
    const follow = () => {
      if (document.hidden) {
        if (timer) clearInterval(timer);
        timer = null;
      } else if (!timer) {
        setPercent(heapPercent());
        timer = setInterval(() => setPercent(heapPercent()), MEMORY_MS);
      }
    };
    follow();
    document.addEventListener("visibilitychange", follow);
    return () => {
      document.removeEventListener("visibilitychange", follow);
      if (timer) clearInterval(timer);
    };
  }, []);
  if (percent === null) return null;
  return (
    <span className="status-item" title="Uso de memória do app">
      <i className="codicon codicon-pulse" aria-hidden="true" /> {percent}% mem
    </span>
  );
}

function ContextAndTokens() {
  const events = useAppStore((s) => (s.activeTaskId ? s.events[s.activeTaskId] : undefined));
  const performance = useAppStore((s) => s.tasks.find((t) => t.id === s.activeTaskId)?.performance);
  const meter = contextMeter(events);
  const tokens = tokenCount(performance);
  return (
    <>
      {meter && (
        <span className="status-item context-meter" title={meter.title}>
          <i className="codicon codicon-database" aria-hidden="true" />
          <span className="context-track">
            <span
              className="context-fill"
              style={{ width: `${meter.percent}%`, background: meter.color }}
            />
          </span>
          {Math.round(meter.percent)}%
        </span>
      )}
      {tokens && (
        <span
          className="status-item token-count"
          title="Tokens reais medidos nesta tarefa (prompt + resposta, acumulado entre continuações)"
        >
          <i className="codicon codicon-credit-card" aria-hidden="true" /> {tokens}
        </span>
      )}
    </>
  );
}

/** The system's own terminal: Windows names it; elsewhere it is whichever the desktop offers. */
export function systemTerminalTitle(windows: boolean): string {
  return windows
    ? "Abrir o terminal do Windows na pasta de trabalho"
    : "Abrir o terminal do sistema na pasta de trabalho";
}

function TerminalButton() {
  const rootPath = useAppStore((s) => s.scope?.root_path || null);
  const openSystemTerminal = useAppStore((s) => s.openSystemTerminal);
  const open = async () => {
    if (!rootPath) return;
    try {
      await openSystemTerminal(rootPath);
    } catch (err) {
      window.alert(
        `Não foi possível abrir o terminal: ${err instanceof Error ? err.message : err}`,
      );
    }
  };
  return (
    <button
      type="button"
      className="status-item status-button"
      disabled={!rootPath}
      title={
        rootPath
          ? systemTerminalTitle(hostIsWindows())
          : "Escolha uma pasta de trabalho para abrir o terminal nela"
      }
      onClick={() => void open()}
    >
      <i className="codicon codicon-terminal" aria-hidden="true" /> Terminal
    </button>
  );
}

export function StatusBar() {
  const status = useAppStore((s) => s.status);
  const packageMode = useAppStore((s) => s.status?.modo_pacote === true);
  const pending = useAppStore((s) => pendingChangeCount(s.staged));
  const user = useAppStore((s) => s.user);
  const theme = useAppStore((s) => s.theme);
  const toggleTheme = useAppStore((s) => s.toggleTheme);
  const { TaskIndicator, QuestionAlert, VisionPrompt, CreditBalance } = workbenchSlots;
  const dark = theme === "dark";
  return (
    <footer className="status-bar" aria-label="Barra de status">
      <span className="status-item">
        <i className="codicon codicon-circuit-board" aria-hidden="true" /> {serviceLine(status)}
      </span>
      <TaskIndicator />
      <QuestionAlert />
      <VisionPrompt />
      <ContextAndTokens />
      {packageMode && <CreditBalance />}
      <MemoryUse />
      {pending > 0 && (
        <span className="status-item status-pending" title="Mudanças aguardando aprovação">
          <i className="codicon codicon-warning" aria-hidden="true" /> {pending} aguardando
        </span>
      )}
      <span className="status-spacer" />
      <TerminalButton />
      {user && (
        <span className="status-item" title={user.email}>
          <i className="codicon codicon-account" aria-hidden="true" />{" "}
          {user.display_name || user.email.split("@")[0]}
        </span>
      )}
      <button
        type="button"
        className="status-item status-button"
        title={dark ? "Alternar tema claro" : "Alternar tema escuro"}
        aria-label={dark ? "Alternar tema claro" : "Alternar tema escuro"}
        onClick={toggleTheme}
      >
        <i className={`codicon codicon-${dark ? "sun" : "moon"}`} aria-hidden="true" />
      </button>
    </footer>
  );
}
