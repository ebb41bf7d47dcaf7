// The store these views read: the app's own, unless a provider hands them
// another (tests, or a view that renders them for a store it was given).

import { createContext, useContext, type ReactNode } from "react";
import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";
import { appStore, type AppStore } from "../../core/store";

const StoreContext = createContext<StoreApi<AppStore>>(appStore);

export function TaskStoreProvider({
  store,
  children,
}: {
  store: StoreApi<AppStore>;
  children: ReactNode;
}) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useTaskStoreApi(): StoreApi<AppStore> {
  return useContext(StoreContext);
}

export function useTaskStore<T>(selector: (state: AppStore) => T): T {
  return useStore(useTaskStoreApi(), selector);
}
