// The bottom panel: a tab per shell session of the local worker and the
// terminal widget of the active one, streamed over its own socket.

import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useAppStore, useAppStoreApi } from "../../core/store";
import { linkTerminal, type LinkState } from "./terminalLink";
import "./terminal.css";

const BADGE_TEXT: Record<Exclude<LinkState, "connected">, string> = {
  connecting: "conectando…",
  closed: "conexão encerrada",
  error: "erro de conexão",
};

function newWidget() {
  const stillCursor = globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  return new Terminal({
    // the widget's own accessibility tree lets screen readers read and follow the output
    screenReaderMode: true,
    cursorBlink: !stillCursor,
    fontSize: 13,
    fontFamily: '"Cascadia Mono", Consolas, "Courier New", monospace',
    theme: { background: "#1e1e1e", foreground: "#cccccc" },
  });
}

export function TerminalPanel() {
  const sessions = useAppStore((s) => s.terminalSessions);
  const activeId = useAppStore((s) => s.activeTerminalSessionId);
  const rootPath = useAppStore((s) => s.scope?.root_path || null);
  const createSession = useAppStore((s) => s.createTerminalSession);
  const killSession = useAppStore((s) => s.killTerminalSession);
  const setActive = useAppStore((s) => s.setActiveTerminalSession);
  const store = useAppStoreApi();
  const [link, setLink] = useState<{ id: string | null; state: LinkState }>({
    id: null,
    state: "connecting",
  });
  const host = useRef<HTMLDivElement>(null);
  const tabs = useRef<HTMLDivElement>(null);
  const autoCreated = useRef(false);
  // The widget takes the keyboard when the user opened the panel or acted in
  // it with the mouse, not when a tab is chosen with the arrow keys.
  const focusNextWidget = useRef(true);

  useEffect(() => {
    if (!rootPath || autoCreated.current) return;
    const { terminalSessions, activeTerminalSessionId } = store.getState();
    if (terminalSessions.length > 0 || activeTerminalSessionId !== null) return;
    autoCreated.current = true;
    createSession().catch(() => undefined);
  }, [rootPath, createSession, store]);

  useEffect(() => {
    const element = host.current;
    if (!activeId || !element) return;
    const widget = newWidget();
    const fitter = new FitAddon();
    widget.loadAddon(fitter);
    widget.open(element);
    fitter.fit();
    const connection = linkTerminal(
      {
        write: (data) => widget.write(data),
        fit() {
          fitter.fit();
          return { cols: widget.cols, rows: widget.rows };
        },
        onData: (listener) => widget.onData(listener),
      },
      store.getState().openTerminalSocket(activeId),
      (state) => setLink({ id: activeId, state }),
    );
    if (focusNextWidget.current) widget.focus();
    focusNextWidget.current = false;
    const observer = new ResizeObserver(() => connection.resized());
    observer.observe(element);
    window.addEventListener("resize", connection.resized);
    return () => {
      connection.detach();
      observer.disconnect();
      window.removeEventListener("resize", connection.resized);
      widget.dispose();
    };
  }, [activeId, store]);

  const state: LinkState = link.id === activeId ? link.state : "connecting";

  const choose = (id: string) => {
    focusNextWidget.current = true;
    setActive(id);
  };
  const close = (id: string) => {
    focusNextWidget.current = true;
    void killSession(id);
  };
  const add = () => {
    focusNextWidget.current = true;
    createSession().catch(() => undefined);
  };

  // Left and right move between tabs, as in any tab list.
  const moveWithArrows = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const index = sessions.findIndex((tab) => tab.id === activeId);
    if (index < 0) return;
    const step = event.key === "ArrowRight" ? 1 : -1;
    const next = sessions[(index + step + sessions.length) % sessions.length];
    event.preventDefault();
    setActive(next.id);
    tabs.current?.querySelector<HTMLElement>(`[data-session="${next.id}"]`)?.focus();
  };

  return (
    <section className="terminal-panel" aria-label="Terminal">
      {/* A tab list may hold only tabs: the close and new buttons sit beside
          it, and `order` draws each close button right after its tab. */}
      <div className="terminal-tabs">
        <div
          className="terminal-tab-list"
          role="tablist"
          aria-label="Terminais"
          ref={tabs}
          onKeyDown={moveWithArrows}
        >
          {sessions.map((tab, index) => {
            const active = tab.id === activeId;
            return (
              <button
                key={tab.id}
                type="button"
                role="tab"
                className={active ? "terminal-tab-label active" : "terminal-tab-label"}
                aria-selected={active}
                tabIndex={active ? 0 : -1}
                data-session={tab.id}
                title={tab.label}
                style={{ order: 2 * index + 1 }}
                onClick={() => choose(tab.id)}
              >
                <i className="codicon codicon-terminal" aria-hidden="true" />
                {tab.label}
              </button>
            );
          })}
        </div>
        {sessions.map((tab, index) => (
          <button
            key={tab.id}
            type="button"
            className={tab.id === activeId ? "terminal-tab-close active" : "terminal-tab-close"}
            style={{ order: 2 * index + 2 }}
            title="Fechar terminal"
            aria-label={`Fechar terminal ${tab.label}`}
            onClick={() => close(tab.id)}
          >
            <i className="codicon codicon-close" aria-hidden="true" />
          </button>
        ))}
        <button
          type="button"
          className="terminal-new"
          style={{ order: 2 * sessions.length + 1 }}
          title="Novo terminal"
          aria-label="Novo terminal"
          onClick={add}
        >
          <i className="codicon codicon-add" aria-hidden="true" />
        </button>
      </div>
      <div className="terminal-area">
        <div className="terminal-host" ref={host} key={activeId ?? "vazio"} />
        {activeId && state !== "connected" && (
          <span className={`terminal-status-badge ${state}`} role="status">
            {BADGE_TEXT[state]}
          </span>
        )}
      </div>
    </section>
  );
}
