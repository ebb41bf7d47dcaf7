// Puts the review of staged changes into the workspace and the alert for
// other tasks' questions into the status bar, and lets pending changes take
// over the workspace's preview.

import { appStore } from "../../core/store";
import { workbenchSlots } from "../../core/workbench/slots";
import { QuestionAlert } from "../plan/QuestionAlert";
import { followPendingChanges } from "./pending";
import { ReviewPane } from "./ReviewPane";

function PreviewedChange() {
  return <ReviewPane />;
}

workbenchSlots.ReviewCard = PreviewedChange;
workbenchSlots.QuestionAlert = QuestionAlert;
followPendingChanges(appStore);
