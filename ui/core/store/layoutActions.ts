// Layout, preferences, plain setters and the workspace's file tabs.

import { readStorage, writeStorage } from "../storage";
import type { LayoutActions, LayoutState, Theme } from "./contract";
import type { StoreContext } from "./context";
import {
  AGENT_PANEL_MIN_WIDTH,
  clampWidth,
  currentWindowWidth,
  SIDEBAR_MIN_WIDTH,
  storedWidth,
} from "./widths";
import type { AutonomyLevel } from "../api";

export function storedAutonomy(): AutonomyLevel {
  return readStorage("zavo:autonomy") === "autonomous_log"
    ? "autonomous_log"
    : "ask_on_irreversible";
}

const THEME_KEY = "zavo:theme";

/**
 * The theme lasts for the window's session: signing out reloads the page, and
 * the sign-in screen keeps the user's choice, while every new start is dark.
 */
function sessionTheme(): Theme {
  try {
    return globalThis.sessionStorage?.getItem(THEME_KEY) === "light" ? "light" : "dark";
  } catch {
    return "dark";
  }
}

function keepSessionTheme(theme: Theme): void {
  try {
    globalThis.sessionStorage?.setItem(THEME_KEY, theme);
  } catch {
    // storage unavailable: the next load starts dark
  }
}

export function layoutState(): LayoutState {
  const windowWidth = currentWindowWidth();
  return {
    theme: sessionTheme(),
    autonomy: storedAutonomy(),
    sidebarVisible: true,
    sidebarView: "explorer",
    bottomPanelOpen: false,
    sidebarWidth: storedWidth(readStorage("zavo:sidebarWidth"), SIDEBAR_MIN_WIDTH, windowWidth),
    agentPanelWidth: storedWidth(
      readStorage("zavo:agentPanelWidth"),
      AGENT_PANEL_MIN_WIDTH,
      windowWidth,
    ),
    activeTerminalSessionId: null,
    procedureDraft: null,
    composerDraft: null,
    focusPath: null,
    workerFoldersSent: 0,
    preview: null,
    fileTabs: [],
    error: null,
    aviso: null,
    reasoningChoice: null,
  };
}

export function layoutActions({ set, get }: StoreContext): LayoutActions {
  return {
    toggleTheme() {
      const theme = get().theme === "dark" ? "light" : "dark";
      set({ theme });
      keepSessionTheme(theme);
    },
    async setAutonomy(level) {
      set({ autonomy: level });
      writeStorage("zavo:autonomy", level);
      const scope = get().scope;
      if (scope) await get().updateScope({ ...scope, autonomy_level: level });
    },
    toggleSidebar: () => set({ sidebarVisible: !get().sidebarVisible }),
    toggleBottomPanel: () => set({ bottomPanelOpen: !get().bottomPanelOpen }),
    setSidebarView: (view) => set({ sidebarView: view, sidebarVisible: true }),
    resizeSidebar(delta) {
      const width = clampWidth(get().sidebarWidth + delta, SIDEBAR_MIN_WIDTH, currentWindowWidth());
      set({ sidebarWidth: width });
      writeStorage("zavo:sidebarWidth", String(width));
    },
    resizeAgentPanel(delta) {
      // The panel lies right of its handle: dragging right narrows it.
      const width = clampWidth(
        get().agentPanelWidth - delta,
        AGENT_PANEL_MIN_WIDTH,
        currentWindowWidth(),
      );
      set({ agentPanelWidth: width });
      writeStorage("zavo:agentPanelWidth", String(width));
    },
    setError: (text) => set({ error: text }),
    setNotice: (text) => set({ aviso: text }),
    setFocusPath: (path) => set({ focusPath: path }),
    noteWorkerFoldersSent: () => set({ workerFoldersSent: get().workerFoldersSent + 1 }),
    setReasoningChoice: (value) => set({ reasoningChoice: value }),
    setProcedureDraft: (draft) => set({ procedureDraft: draft }),
    setUser: (user) => set({ user }),
    setActiveTerminalSession: (id) => set({ activeTerminalSessionId: id }),
    requestComposerDraft: (text, moduleId) =>
      set({ composerDraft: { text, moduleId: moduleId ?? null } }),
    clearComposerDraft: () => set({ composerDraft: null }),

    setPreview(target) {
      const tabs = get().fileTabs;
      if (target?.kind === "file" && !tabs.some((tab) => tab.path === target.file.path)) {
        set({ preview: target, fileTabs: [...tabs, target.file] });
      } else {
        set({ preview: target });
      }
    },
    closeFileTab(path) {
      const { fileTabs, preview } = get();
      const index = fileTabs.findIndex((tab) => tab.path === path);
      if (index < 0) return;
      const remaining = fileTabs.filter((_, i) => i !== index);
      if (preview?.kind !== "file" || preview.file.path !== path) {
        set({ fileTabs: remaining });
        return;
      }
      const next = remaining[Math.min(index, remaining.length - 1)];
      set({ fileTabs: remaining, preview: next ? { kind: "file", file: next } : null });
    },
  };
}
