// The workbench loads after sign-in, so the sign-in screen starts with less
// script to parse.

import { lazy, Suspense } from "react";
import { Spinner } from "./Spinner";

const Workbench = lazy(() => import("./Workbench").then((m) => ({ default: m.Workbench })));

export function LazyWorkbench() {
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
