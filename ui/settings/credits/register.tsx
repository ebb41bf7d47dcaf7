// Puts the credits chip into the status bar and the purchase dialog behind
// the activity bar's "$" button.
import { workbenchSlots } from "../../core/workbench/slots";
import { CreditBalance } from "./CreditBalance";
import { PurchaseDialog } from "./PurchaseDialog";

workbenchSlots.CreditBalance = CreditBalance;
workbenchSlots.PurchaseDialog = PurchaseDialog;
