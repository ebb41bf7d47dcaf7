// Puts the explorer into the workbench's side bar.
import { appStore } from "../../core/store";
import { sidebarViews } from "../../core/workbench/slots";
import { Explorer } from "./Explorer";

function ExplorerSlot() {
  return <Explorer store={appStore} />;
}

sidebarViews.explorer = ExplorerSlot;
