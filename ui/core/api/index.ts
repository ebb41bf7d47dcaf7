// The only way the interface reaches the two services.

export { analysisApi } from "./analysisApi";
export { authorizeChannelFolder } from "./channelRouting";
export { cloudApi } from "./cloudApi";
export type { CloudApi } from "./cloudApi";
export { openTaskEventStream } from "./events";
export type { EventStreamHandle } from "./events";
export { cloudBlob, cloudRequest, ServiceError, workerBlob, workerRequest } from "./http";
export {
  channelRootFolder,
  getSessionToken,
  isChannelActive,
  setChannelMode,
  setSessionToken,
} from "./session";
export type * from "./types";
export { workerApi } from "./workerApi";
export type { CreatedSession, NameModelState, ProtectionLevel, ProtectionState } from "./workerApi";
