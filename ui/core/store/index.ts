// The one store of the interface and the hook that views read it with.

import { appStore } from "./appStore";

export { appStore };
export { AppStoreProvider, useAppStore, useAppStoreApi } from "./useAppStore";

/** The work folder's files as the app store reads them, for the file viewer. */
export const fileSource = {
  fsPreview: (path: string) => appStore.getState().readFilePreview(path),
  fsRawBlob: (path: string) => appStore.getState().readFileBlob(path),
};

export type { AppStore } from "./context";
export type * from "./state";
export type { ModelDiscovery, ProfileProbe, ProfileTestResult } from "./actions";
export type { QuickProviderFields, QuickProviderResult } from "./assistantActions";
export type * from "./creditActions";
export { PURCHASE_EVENT } from "./creditActions";
export type { LocalHardware, ScaleOverride, TeamRole, TeamState, WorkingMode } from "./teamActions";
export type { VisionMode, VisionRouting } from "./visionActions";
export type { DependencyStatus } from "./componentActions";
export type { DownloadProgress, LoadedProtection } from "./protectionActions";
