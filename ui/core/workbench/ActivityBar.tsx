// The column of view buttons at the far left. A view's button toggles the
// side bar when that view is already shown, and switches to it otherwise.

import { useState } from "react";
import { useAppStore, type SidebarView } from "../store";
import { workbenchSlots } from "./slots";

interface ViewButton {
  view: SidebarView;
  icon: string;
  title: string;
  label: string;
}

const TOP: ViewButton[] = [
  { view: "explorer", icon: "files", title: "Explorador", label: "Alternar Explorador" },
  { view: "toolbox", icon: "extensions", title: "Toolbox (módulos)", label: "Alternar Toolbox" },
  {
    view: "procedures",
    icon: "checklist",
    title: "Procedimentos (roteiros salvos)",
    label: "Alternar Procedimentos",
  },
];
const ASSISTANT: ViewButton = {
  view: "assistant",
  icon: "lightbulb",
  title: "Assistente de Setup (ajuda a configurar o Zavo)",
  label: "Alternar Assistente de Setup",
};
const SETTINGS: ViewButton = {
  view: "settings",
  icon: "settings-gear",
  title: "Configurações (perfis de modelo)",
  label: "Alternar Configurações",
};

export function ActivityBar() {
  const sidebarVisible = useAppStore((s) => s.sidebarVisible);
  const sidebarView = useAppStore((s) => s.sidebarView);
  const modoPacote = useAppStore((s) => s.modoPacote);
  const toggleSidebar = useAppStore((s) => s.toggleSidebar);
  const setSidebarView = useAppStore((s) => s.setSidebarView);
  const bottomPanelOpen = useAppStore((s) => s.bottomPanelOpen);
  const toggleBottomPanel = useAppStore((s) => s.toggleBottomPanel);
  const [buying, setBuying] = useState(false);
  const { PurchaseDialog, AccountMenu } = workbenchSlots;

  const button = ({ view, icon, title, label }: ViewButton) => {
    const active = sidebarVisible && sidebarView === view;
    return (
      <button
        key={view}
        type="button"
        className={active ? "activity-button active" : "activity-button"}
        title={title}
        aria-label={label}
        aria-pressed={active}
        onClick={() => (active ? toggleSidebar() : setSidebarView(view))}
      >
        <i className={`codicon codicon-${icon}`} aria-hidden="true" />
      </button>
    );
  };

  return (
    <nav className="activity-bar" aria-label="Barra de atividades">
      {TOP.map(button)}
      {modoPacote !== true && button(ASSISTANT)}
      <div className="activity-spacer" />
      {modoPacote === true && (
        <button
          type="button"
          className="activity-button activity-credits activity-bar-dollar"
          title="Comprar créditos"
          aria-label="Comprar créditos"
          onClick={() => setBuying(true)}
        >
          $
        </button>
      )}
      <button
        type="button"
        className={bottomPanelOpen ? "activity-button active" : "activity-button"}
        title="Terminal (painel inferior)"
        aria-label="Alternar Terminal"
        aria-pressed={bottomPanelOpen}
        onClick={toggleBottomPanel}
      >
        <i className="codicon codicon-terminal" aria-hidden="true" />
      </button>
      {button(SETTINGS)}
      <AccountMenu />
      {buying && <PurchaseDialog onClose={() => setBuying(false)} />}
    </nav>
  );
}
