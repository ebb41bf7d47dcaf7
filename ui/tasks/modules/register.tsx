// Puts the toolbox and the procedures into the side bar.
import { sidebarViews } from "../../core/workbench/slots";
import { ProceduresView } from "./ProceduresView";
import { ToolboxView } from "./ToolboxView";

sidebarViews.toolbox = ToolboxView;
sidebarViews.procedures = ProceduresView;
