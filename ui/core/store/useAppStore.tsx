// How views read the store: the app's own, unless a provider above them
// hands them another (a test's, or a benchmark's).

import { createContext, useContext, type ReactNode } from "react";
import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";
import { appStore } from "./appStore";
import type { AppStore } from "./contract";

const StoreContext = createContext<StoreApi<AppStore>>(appStore);

export function AppStoreProvider({
  store,
  children,
}: {
  store: StoreApi<AppStore>;
  children: ReactNode;
}) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

/** The store itself, for handlers that read its newest state or follow it. */
export function useAppStoreApi(): StoreApi<AppStore> {
  return useContext(StoreContext);
}

export function useAppStore<T>(selector: (state: AppStore) => T): T {
  return useStore(useAppStoreApi(), selector);
}
