export { AnalysisPanel } from "./AnalysisPanel";
