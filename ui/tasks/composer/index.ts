// The task composer and the controls beside it.
export { AutonomyToggle } from "./AutonomyToggle";
export { Composer } from "./Composer";
export { ProtectionReviewDialog } from "./ProtectionReviewDialog";
export { placeholderRange } from "./placeholder";
