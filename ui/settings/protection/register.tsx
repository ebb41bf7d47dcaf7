// Puts the protection control into the agent panel's control row.
import { workbenchSlots } from "../../core/workbench/slots";
import { ProtectionControl } from "./ProtectionControl";

workbenchSlots.ProtectionControl = ProtectionControl;
