// Puts the task indicator into the workbench's status bar.
import { workbenchSlots } from "../../core/workbench/slots";
import { TaskIndicator } from "./TaskIndicator";

workbenchSlots.TaskIndicator = function TaskIndicatorSlot() {
  return <TaskIndicator />;
};
