// The page's root: restores the session, then shows sign-in, the completion
// of the registration, or the workbench.

import { useEffect, useState, type ComponentType } from "react";
import type { StoreApi } from "zustand/vanilla";
import { readStorage } from "../storage";
import { useAppStore, useAppStoreApi, type AppStore } from "../store";
import { startPolls } from "./polls";
import { followSignIn } from "./session";

export interface RootScreens {
  SignIn: ComponentType;
  Completion: ComponentType;
  Workbench: ComponentType;
}

/** Native drags only start inside elements that allow them. */
function cancelStrayDrag(event: DragEvent): void {
  const target = event.target as Element | null;
  if (!target?.closest?.("[data-allow-drag]")) event.preventDefault();
}

const restoring = new WeakMap<StoreApi<AppStore>, Promise<void>>();

/** One session restore per store, even when effects run twice. */
function restoreOnce(store: StoreApi<AppStore>): Promise<void> {
  let pending = restoring.get(store);
  if (!pending) {
    pending = store.getState().restoreAuth();
    restoring.set(store, pending);
  }
  return pending;
}

export function RootView({ screens }: { screens: RootScreens }) {
  const store = useAppStoreApi();
  const theme = useAppStore((s) => s.theme);
  const user = useAppStore((s) => s.user);
  // Only a stored token has a session to check; without one the sign-in
  // screen is the first thing drawn, not a frame after the spinner.
  const [isRestoring, setRestoring] = useState(() => readStorage("zavo:token") !== null);

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);

  useEffect(() => {
    document.addEventListener("dragstart", cancelStrayDrag, true);
    return () => document.removeEventListener("dragstart", cancelStrayDrag, true);
  }, []);

  useEffect(() => {
    let mounted = true;
    restoreOnce(store).finally(() => {
      if (mounted) setRestoring(false);
    });
    return () => {
      mounted = false;
    };
  }, [store]);

  useEffect(() => followSignIn(store), [store]);
  useEffect(() => startPolls(store), [store]);

  const { SignIn, Completion, Workbench } = screens;
  const [state, Screen] = isRestoring
    ? (["restoring", Connecting] as const)
    : !user
      ? (["signed-out", SignIn] as const)
      : !user.cadastro_completo || user.termos_pendentes
        ? (["completion", Completion] as const)
        : (["workbench", Workbench] as const);
  // `display: contents` keeps the marker out of the layout
  return (
    <div className="root-view" data-state={state} style={{ display: "contents" }}>
      <Screen />
    </div>
  );
}

function Connecting() {
  return (
    <div className="root-connecting" role="status">
      <span className="spinner" aria-hidden="true" />
      <span>Conectando…</span>
    </div>
  );
}
