// Markdown, by default with the GitHub extensions (tables, strike-through,
// task lists, auto-links). Loaded on first use: keep imports of this module
// lazy.
//
// The text may come from the agent, so it is treated as hostile: raw HTML is
// shown as text, links keep only http, https and mailto targets (anything
// else becomes plain text) and open in the system browser, and images are
// never fetched — they become links, so no address leaves the machine
// without a click.

import type { ComponentProps, MouseEvent } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openInBrowser } from "../host/browser";

const withExtensions = [remarkGfm];
const plain: typeof withExtensions = [];

const SAFE_TARGET = /^(https?:\/\/|mailto:)/i;

/** The address itself when it may be followed, else null. */
export function safeHref(url: string | null | undefined): string | null {
  const trimmed = (url ?? "").trim();
  return SAFE_TARGET.test(trimmed) ? trimmed : null;
}

function openOutside(event: MouseEvent<HTMLAnchorElement>, href: string) {
  event.preventDefault();
  void openInBrowser(href);
}

function SafeLink({ href, children }: ComponentProps<"a">) {
  const target = safeHref(href);
  if (target === null) return <span className="md-unsafe-link">{children}</span>;
  return (
    <a
      href={target}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(event) => openOutside(event, target)}
    >
      {children}
    </a>
  );
}

function SafeImage({ src, alt }: ComponentProps<"img">) {
  const target = typeof src === "string" ? safeHref(src) : null;
  const label = alt || "imagem";
  if (target === null) return <span className="md-unsafe-link">{label}</span>;
  return (
    <a
      href={target}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(event) => openOutside(event, target)}
    >
      {label}
    </a>
  );
}

const components: Components = { a: SafeLink, img: SafeImage };

// Unsafe addresses are dropped before rendering; the components above then
// show their element as text.
const safeUrl = (url: string) => safeHref(url);

export interface MarkdownViewProps {
  text: string;
  /** The GitHub extensions; on unless turned off. */
  extensions?: boolean;
}

export default function MarkdownView({ text, extensions = true }: MarkdownViewProps) {
  return (
    <Markdown
      remarkPlugins={extensions ? withExtensions : plain}
      components={components}
      urlTransform={safeUrl}
      skipHtml={false}
    >
      {text}
    </Markdown>
  );
}
