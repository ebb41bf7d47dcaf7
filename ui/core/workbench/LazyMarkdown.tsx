// The Markdown renderer behind a lazy boundary, so the first screen does not
// carry it.

import { lazy, Suspense } from "react";
import { Spinner } from "./Spinner";

const MarkdownView = lazy(() => import("./MarkdownView"));

export function LazyMarkdown({ text }: { text: string }) {
  return (
    <Suspense fallback={<Spinner />}>
      <MarkdownView text={text} />
    </Suspense>
  );
}
