// Markdown with the GitHub extensions (tables, strike-through, task lists,
// auto-links). Loaded on first use: keep imports of this module lazy.

import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";

const plugins = [remarkGfm];

export default function MarkdownView({ text }: { text: string }) {
  return <Markdown remarkPlugins={plugins}>{text}</Markdown>;
}
