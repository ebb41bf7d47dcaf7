// Data protection as the views use it.

export { channelRootFolder, isChannelActive } from "../api";
export { protectionNotice } from "./notice";
export {
  protectionLevelForSend,
  protectOutbound,
  restoreInbound,
  type ProtectionReview,
} from "./relay";
