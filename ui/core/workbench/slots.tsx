// The views that the task and settings folders put into the workbench, so
// that the workbench imports none of them. Each slot starts as an empty,
// labelled region (or nothing) until its view's `register` module fills it.

import type { ComponentType } from "react";
import type { SidebarView } from "../store";

function emptyRegion(label: string): ComponentType {
  function EmptyRegion() {
    return <section className="slot-empty" aria-label={label} />;
  }
  EmptyRegion.displayName = `Slot(${label})`;
  return EmptyRegion;
}

export const sidebarViews: Record<SidebarView, ComponentType> = {
  explorer: emptyRegion("Explorador"),
  toolbox: emptyRegion("Toolbox"),
  procedures: emptyRegion("Procedimentos"),
  settings: emptyRegion("Configurações"),
  assistant: emptyRegion("Assistente de Setup"),
};

function nothing() {
  return null;
}

export const workbenchSlots: {
  AgentPanel: ComponentType;
  /** The data-protection control in the agent panel's control row. */
  ProtectionControl: ComponentType;
  TerminalPanel: ComponentType;
  /** The review card of the previewed change, with its batch bar. */
  ReviewCard: ComponentType;
  /** The viewer of the previewed file. */
  FileViewer: ComponentType;
  /** Status-bar items of other features, in their order. */
  TaskIndicator: ComponentType;
  QuestionAlert: ComponentType;
  VisionPrompt: ComponentType;
  CreditBalance: ComponentType;
  PurchaseDialog: ComponentType<{ onClose: () => void }>;
  /** The account menu at the foot of the activity bar. */
  AccountMenu: ComponentType;
} = {
  AgentPanel: emptyRegion("Painel do agente"),
  ProtectionControl: nothing,
  TerminalPanel: emptyRegion("Terminal"),
  ReviewCard: emptyRegion("Revisão"),
  FileViewer: emptyRegion("Visualizador de arquivo"),
  TaskIndicator: nothing,
  QuestionAlert: nothing,
  VisionPrompt: nothing,
  CreditBalance: nothing,
  PurchaseDialog: nothing,
  AccountMenu: nothing,
};
