// One message of an analysis: the user's marked, with the count of its
// images; the text as Markdown with the GitHub extensions; an answer the user
// stopped marked as interrupted.

import { memo } from "react";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import type { AnalysisMessage } from "./records";

export const ChatMessage = memo(function ChatMessage({ message }: { message: AnalysisMessage }) {
  const user = message.role === "user";
  return (
    <article className={user ? "analysis-message by-user" : "analysis-message by-agent"}>
      {message.imagens ? (
        <div className="analysis-image-count">
          <i className="codicon codicon-file-media" aria-hidden="true" />
          {message.imagens} imagem(ns) anexada(s)
        </div>
      ) : null}
      <div className="markdown-body">
        <LazyMarkdown text={message.content} />
      </div>
      {message.interrompida ? (
        <div className="analysis-interrupted">
          <i className="codicon codicon-circle-slash" aria-hidden="true" />
          Resposta interrompida
        </div>
      ) : null}
    </article>
  );
});
