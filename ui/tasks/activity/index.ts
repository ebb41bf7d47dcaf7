// What other task views take from the live activity feature.
export { LiveActivity } from "./LiveActivity";
export { StatusDot } from "./StatusDot";
export { formatElapsed } from "./elapsed";
export { toolActivity, toolLabel } from "../../core/taskRules/toolLabels";
