// The Markdown renderer behind a lazy boundary, so the first screen does not
// carry it. Until it arrives the text shows as it is, never as markup.

import { lazy, Suspense } from "react";
import type { MarkdownViewProps } from "./MarkdownView";

const MarkdownView = lazy(() => import("./MarkdownView"));

export function LazyMarkdown(props: MarkdownViewProps) {
  return (
    <Suspense fallback={<div className="markdown-pending">{props.text}</div>}>
      <MarkdownView {...props} />
    </Suspense>
  );
}
