// Markdown written by the agent. Raw HTML stays literal text, and only web
// and mail links survive: nothing the agent writes can run script or
// navigate the app's own window. Loaded on first use; import it lazily.

import Markdown, { type Components, type UrlTransform } from "react-markdown";
import remarkGfm from "remark-gfm";

const SAFE_URL = /^(https?:\/\/|mailto:)/i;

export const safeUrl: UrlTransform = (url) => (SAFE_URL.test(url.trim()) ? url.trim() : "");

const components: Components = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
  img: ({ src, alt }) => (src ? <img src={src} alt={alt ?? ""} /> : <span>{alt}</span>),
};

const gfm = [remarkGfm];

export default function AgentMarkdownView({
  text,
  extensions = true,
}: {
  text: string;
  extensions?: boolean;
}) {
  return (
    <div className="markdown-body">
      <Markdown
        remarkPlugins={extensions ? gfm : []}
        urlTransform={safeUrl}
        components={components}
      >
        {text}
      </Markdown>
    </div>
  );
}
