// Puts the account menu at the foot of the activity bar.
import { workbenchSlots } from "../../core/workbench/slots";
import { AccountMenu } from "./AccountMenu";

workbenchSlots.AccountMenu = AccountMenu;
