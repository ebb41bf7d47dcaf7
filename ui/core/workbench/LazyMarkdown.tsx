// The Markdown renderer behind a lazy boundary, so the first screen does not
// carry it.

import { lazy, Suspense } from "react";
import type { MarkdownViewProps } from "./MarkdownView";
import { Spinner } from "./Spinner";

const MarkdownView = lazy(() => import("./MarkdownView"));

export function LazyMarkdown(props: MarkdownViewProps) {
  return (
    <Suspense fallback={<Spinner />}>
      <MarkdownView {...props} />
    </Suspense>
  );
}
