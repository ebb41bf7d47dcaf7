// The signed-in window: activity bar, side bar, workspace, agent panel,
// optional terminal panel, status bar and the right-click menu.

import type { CSSProperties } from "react";
import { useAppStore } from "../store";
import { ActivityBar } from "./ActivityBar";
import { Announcer } from "./Announcer";
import { ContextMenu } from "./ContextMenu";
import {
  AGENT_PANEL_MIN_WIDTH,
  currentWindowWidth,
  SIDEBAR_MIN_WIDTH,
  widthUpperBound,
} from "../store/widths";
import { ResizeHandle } from "./ResizeHandle";
import { sidebarViews, workbenchSlots } from "./slots";
import { StatusBar } from "./StatusBar";
import { Workspace } from "./Workspace";

export function Workbench() {
  const sidebarVisible = useAppStore((s) => s.sidebarVisible);
  const sidebarView = useAppStore((s) => s.sidebarView);
  const sidebarWidth = useAppStore((s) => s.sidebarWidth);
  const agentPanelWidth = useAppStore((s) => s.agentPanelWidth);
  const bottomPanelOpen = useAppStore((s) => s.bottomPanelOpen);
  const resizeSidebar = useAppStore((s) => s.resizeSidebar);
  const resizeAgentPanel = useAppStore((s) => s.resizeAgentPanel);
  const SidebarContent = sidebarViews[sidebarView];
  const { AgentPanel, TerminalPanel } = workbenchSlots;
  const windowWidth = currentWindowWidth();

  return (
    <div className="workbench" data-screen="workbench">
      <div className="workbench-main">
        <ActivityBar />
        {sidebarVisible && (
          <>
            <aside
              className="sidebar"
              style={{ "--sidebar-width": `${sidebarWidth}px` } as CSSProperties}
            >
              <SidebarContent />
            </aside>
            <ResizeHandle
              onDelta={resizeSidebar}
              label="Redimensionar barra lateral"
              value={sidebarWidth}
              min={SIDEBAR_MIN_WIDTH}
              max={widthUpperBound(SIDEBAR_MIN_WIDTH, windowWidth)}
            />
          </>
        )}
        <Workspace />
        <ResizeHandle
          onDelta={resizeAgentPanel}
          label="Redimensionar painel do agente"
          value={agentPanelWidth}
          min={AGENT_PANEL_MIN_WIDTH}
          max={widthUpperBound(AGENT_PANEL_MIN_WIDTH, windowWidth)}
        />
        <aside
          className="agent-panel"
          aria-label="Painel do agente"
          style={{ "--agent-panel-width": `${agentPanelWidth}px` } as CSSProperties}
        >
          <AgentPanel />
        </aside>
      </div>
      {bottomPanelOpen && (
        <div className="bottom-panel">
          <TerminalPanel />
        </div>
      )}
      <StatusBar />
      <ContextMenu />
      <Announcer />
    </div>
  );
}
