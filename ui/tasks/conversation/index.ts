// The conversation of the active task and what sits around it.
export { Conversation, continueIndex } from "./Conversation";
export { HistoryMenu } from "./HistoryMenu";
export { NoticeBanner, SummaryCard } from "./SummaryCard";
export { activeTaskBusy, composerDisabled, latestStatusEvent, listedTask } from "./taskState";
export { StatusDot, VerdictBadge } from "./badges";
export { clockTime } from "./clock";
