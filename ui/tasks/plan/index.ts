// What the conversation and the workbench place from the plan, question and
// stop feature.
import "./plan.css";
export { QuestionBanner } from "./QuestionBanner";
export { QuestionBox, QUESTION_BOX_ID } from "./QuestionBox";
export { QuestionAlert } from "./QuestionAlert";
export { StopBox, type StopBoxProps } from "./StopBox";
export { TaskControls } from "./TaskControls";
