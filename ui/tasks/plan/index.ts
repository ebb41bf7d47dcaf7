// What the conversation places from the plan, question and stop feature.
export { QuestionBanner, QuestionBox, StopBox, TaskControls } from "./placeholders";
export type { StopBoxProps } from "./placeholders";
