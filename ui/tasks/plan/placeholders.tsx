// Stand-ins with the final signatures, replaced one by one by the real views.
import type { ChatPart } from "../../core/api";

export interface StopBoxProps {
  part: ChatPart;
  isLast: boolean;
  onContinue: () => void | Promise<void>;
}

export function QuestionBanner() {
  return null;
}

export function QuestionBox() {
  return null;
}

export function StopBox(props: StopBoxProps) {
  return <div className="stop-box">{props.part.text}</div>;
}

export function TaskControls() {
  return null;
}
