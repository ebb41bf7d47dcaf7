// What other task views take from the live activity feature.
export { LiveActivity } from "./LiveActivity";
export { toolActivity, toolLabel } from "./toolLabels";
