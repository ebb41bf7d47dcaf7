// Puts the agent panel into the workbench.
import { workbenchSlots } from "../../core/workbench/slots";
import { AgentPanel } from "./AgentPanel";

workbenchSlots.AgentPanel = AgentPanel;
