// The agent's Markdown behind a lazy boundary; until the renderer arrives the
// text shows as it is, never as markup.

import { lazy, Suspense } from "react";

const AgentMarkdownView = lazy(() => import("./AgentMarkdownView"));

export function AgentMarkdown({ text, extensions }: { text: string; extensions?: boolean }) {
  return (
    <Suspense fallback={<div className="markdown-body markdown-pending">{text}</div>}>
      <AgentMarkdownView text={text} extensions={extensions} />
    </Suspense>
  );
}
