// The workbench loads after sign-in, so the sign-in screen starts with less
// script to parse.

import { lazy, Suspense, useState, type ComponentType } from "react";
import { Spinner } from "../core/workbench/Spinner";

let loaded: ComponentType | null = null;

/** Starts (or joins) the download of the workbench chunk. */
export function loadWorkbench(): Promise<ComponentType> {
  return import("./FilledWorkbench").then((m) => (loaded = m.Workbench));
}

const Pending = lazy(() => loadWorkbench().then((Workbench) => ({ default: Workbench })));

export function LazyWorkbench() {
  // A chunk already in draws at once: suspending on it would hold the
  // workbench back by React's throttle on revealing suspended content.
  const [Workbench] = useState<ComponentType>(() => loaded ?? Pending);
  return (
    <Suspense
      fallback={
        <div className="root-connecting" role="status">
          <Spinner />
        </div>
      }
    >
      <Workbench />
    </Suspense>
  );
}
