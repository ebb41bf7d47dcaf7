// Markdown with tables, strike-through, task lists and auto-links, after the
// soft-break step. Loaded on first use, so the first screen does not carry it.

import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { withSoftBreaks } from "../readers/softBreaks";

const plugins = [remarkGfm];
// A link must not replace the app in its own window.
const components: Components = {
  a: ({ href, children }) => (
    <a href={href} target="_blank" rel="noreferrer">
      {children}
    </a>
  ),
};

export default function MarkdownText({ text }: { text: string }) {
  return (
    <div className="markdown-view">
      <Markdown remarkPlugins={plugins} components={components}>
        {withSoftBreaks(text)}
      </Markdown>
    </div>
  );
}
