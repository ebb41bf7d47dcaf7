// Puts the terminal panel into the workbench's bottom slot. The terminal
// widget is large and most sessions never open the panel: it loads on first use.
import { lazy, Suspense } from "react";
import { workbenchSlots } from "../../core/workbench/slots";

const Panel = lazy(() =>
  import("./TerminalPanel").then((module) => ({ default: module.TerminalPanel })),
);

function LazyTerminalPanel() {
  return (
    <Suspense fallback={<section className="terminal-panel" aria-label="Terminal" />}>
      <Panel />
    </Suspense>
  );
}

workbenchSlots.TerminalPanel = LazyTerminalPanel;
