// Puts the explorer into the workbench's side bar.
import { sidebarViews } from "../../core/workbench/slots";
import { Explorer } from "./Explorer";

function ExplorerSlot() {
  return <Explorer />;
}

sidebarViews.explorer = ExplorerSlot;
