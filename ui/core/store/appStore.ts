// The one store of the running app.

import { createAppStore } from "./createAppStore";

export const appStore = createAppStore();
