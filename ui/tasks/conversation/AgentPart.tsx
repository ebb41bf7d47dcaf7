// One part of an agent turn, rendered by its type; unknown types show as a
// tool call.

import { useState } from "react";
import type { ChatPart } from "../../core/api";
import { useAppStore } from "../../core/store";
import { LazyMarkdown } from "../../core/workbench/LazyMarkdown";
import { toolLabel } from "../activity";
import { StopBox } from "../plan";
import { field, textField } from "./parts";
import { offersProfileSwitch } from "./resultBanner";

const TOOL_SUFFIX: Record<string, string> = {
  awaiting_confirmation: "— aguardando aprovação",
  error: "— erro",
  rejected: "— rejeitada",
};

export function toolCallTitle(part: ChatPart): string {
  const name = textField(part, "tool_name") ?? "";
  const status = textField(part, "status") ?? "";
  const suffix = Object.hasOwn(TOOL_SUFFIX, status) ? TOOL_SUFFIX[status] : "— concluído";
  return `${toolLabel(name)} ${suffix}`;
}

function ToolCall({ part }: { part: ChatPart }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="chat-tool-call">
      <button type="button" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        <i className={`codicon codicon-chevron-${open ? "down" : "right"}`} aria-hidden="true" />
        {toolCallTitle(part)}
      </button>
      {open && (
        <pre>
          {JSON.stringify(
            { params: field(part, "params"), result: field(part, "result") },
            null,
            2,
          )}
        </pre>
      )}
    </div>
  );
}

export function SwitchProfileButton() {
  const setSidebarView = useAppStore((s) => s.setSidebarView);
  return (
    <button type="button" className="btn secondary" onClick={() => setSidebarView("settings")}>
      Trocar perfil de modelo
    </button>
  );
}

function ModelError({ part }: { part: ChatPart }) {
  const modoPacote = useAppStore((s) => s.modoPacote);
  return (
    <div className="chat-model-error" role="alert">
      <i className="codicon codicon-warning" aria-hidden="true" />
      <span>{part.text}</span>
      {offersProfileSwitch(modoPacote, field(part, "error_kind")) && <SwitchProfileButton />}
    </div>
  );
}

function TerminalLines({ part }: { part: ChatPart }) {
  const lines = field(part, "lines");
  const list = Array.isArray(lines) ? lines : [];
  return (
    <div className="chat-terminal">
      {list.map((line, index) => (
        <div key={index}>{textField(line, "data") ?? ""}</div>
      ))}
    </div>
  );
}

export interface AgentPartProps {
  part: ChatPart;
  /** For a stop: whether it offers "Continuar". */
  canContinue: boolean;
  onContinue: () => Promise<void>;
}

export function AgentPart({ part, canContinue, onContinue }: AgentPartProps) {
  const text = part.text ?? "";
  switch (part.type) {
    case "parada":
      return <StopBox part={part} isLast={canContinue} onContinue={onContinue} />;
    case "text":
      return (
        <div className="chat-agent-text markdown-body">
          <LazyMarkdown text={text} />
        </div>
      );
    case "plan":
    case "plan_reroute":
      return (
        <div
          className={`markdown-body ${part.type === "plan" ? "chat-plan" : "chat-plan-reroute"}`}
        >
          <strong>{part.type === "plan" ? "Plano proposto:" : "Mudança de rota:"}</strong>
          <LazyMarkdown text={text} extensions={false} />
        </div>
      );
    case "question": {
      const answer = textField(field(part, "result"), "answer");
      return (
        <div className="chat-question">
          <div className="chat-question-text">{text}</div>
          {answer !== null && <div className="chat-question-answer">→ {answer}</div>}
        </div>
      );
    }
    case "model_error":
      return <ModelError part={part} />;
    case "terminal":
      return <TerminalLines part={part} />;
    default:
      return <ToolCall part={part} />;
  }
}
