// The services behind the app store, for view tests that stand in for single
// requests. Views reach these only through the store's actions.

import { defaultDeps } from "../store/context";

export const { cloudApi, workerApi } = defaultDeps;
export { ServiceError, setChannelMode } from "../api";
