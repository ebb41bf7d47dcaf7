// The one store of the interface and the hook that views read it with.

import { appStore } from "./appStore";

export { appStore };
export { AppStoreProvider, useAppStore, useAppStoreApi } from "./useAppStore";

/** The work folder's files as the app store reads them, for the file viewer. */
export const fileSource = {
  fsPreview: (path: string) => appStore.getState().readFilePreview(path),
  fsRawBlob: (path: string) => appStore.getState().readFileBlob(path),
};

export type * from "./contract";
export { PURCHASE_EVENT } from "./creditActions";
