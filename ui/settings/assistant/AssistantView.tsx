// The set-up assistant's side bar: switch it on and off, install it with the
// steps the service reports, follow the log, configure a model quickly, and
// chat with it once it is ready.

import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../core/store";
import { Spinner } from "../../core/workbench/Spinner";
import { QuickProviderForm } from "./QuickProviderForm";
import {
  fileCaption,
  INITIAL_STATUS,
  logText,
  percentOf,
  readStatus,
  replyText,
  sealOf,
  stepLine,
  type SetupLogLine,
  type SetupStatus,
} from "./setupStatus";
import "./assistant.css";

export const STATUS_POLL_MS = 1_000;

function SetupLog({ log }: { log: SetupLogLine[] }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [log.length]);
  return (
    <div className="setup-log" role="log" aria-label="Log da instalação" ref={box}>
      {log.map((line, i) => (
        <div key={i} className={`setup-log-linha ${line.nivel}`}>
          <span className="setup-log-ts">{line.ts}</span>{" "}
          <span className="setup-log-texto">{line.texto}</span>
        </div>
      ))}
    </div>
  );
}

function CopyLogButton({ log }: { log: SetupLogLine[] }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(logText(log));
      setCopied(true);
    } catch {
      // nothing copied: the button keeps its label
    }
  };
  return (
    <button type="button" className="btn secondary" onClick={() => void copy()}>
      <i className="codicon codicon-copy" aria-hidden="true" /> {copied ? "Copiado" : "Copiar log"}
    </button>
  );
}

function InstallCard({ status, onStart }: { status: SetupStatus; onStart: () => void }) {
  const seal = sealOf(status.status);
  const percent = percentOf(status);
  return (
    <div className="toolbox-card setup-card">
      <p className="setup-intro">
        <strong>Opcional.</strong> Um modelo pequeno que roda no seu computador (só CPU, sem placa
        de vídeo) para tirar dúvidas sobre o Zavo. São cerca de 2,3{"\u00a0"}GB baixados uma única
        vez. Você não precisa dele para configurar um modelo de IA — use o formulário abaixo.
      </p>
      {status.status === "not_started" && (
        <button type="button" className="btn" onClick={onStart}>
          <i className="codicon codicon-cloud-download" aria-hidden="true" /> Instalar assistente
          local
        </button>
      )}
      {seal.inProgress && (
        <div className="setup-progresso">
          <p className="setup-passo">
            <Spinner /> {stepLine(status)}
          </p>
          {status.arquivo_label !== "" && (
            <>
              <div
                className="setup-barra"
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={percent ?? 0}
              >
                <div className="setup-barra-fill" style={{ width: `${percent ?? 0}%` }} />
              </div>
              <p className="setup-barra-legenda">{fileCaption(status)}</p>
            </>
          )}
        </div>
      )}
      {status.status === "error" && (
        <div className="setup-erro">
          <p className="setup-erro-titulo">
            <i className="codicon codicon-error" aria-hidden="true" /> {status.error}
          </p>
          {status.error_hint && <p className="setup-erro-dica">{status.error_hint}</p>}
          <div className="setup-erro-acoes">
            <button type="button" className="btn" onClick={onStart}>
              <i className="codicon codicon-refresh" aria-hidden="true" /> Tentar de novo
            </button>
            <CopyLogButton log={status.log} />
          </div>
        </div>
      )}
      {status.log.length > 0 && <SetupLog log={status.log} />}
    </div>
  );
}

interface ChatMessage {
  role: "user" | "assistant";
  text: string;
}

function AssistantChat({ log }: { log: SetupLogLine[] }) {
  const askAssistant = useAppStore((s) => s.askAssistant);
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [text, setText] = useState("");
  const [waiting, setWaiting] = useState(false);
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [messages.length]);

  const send = async () => {
    const question = text.trim();
    if (question === "" || waiting) return;
    setText("");
    setMessages((m) => [...m, { role: "user", text: question }]);
    setWaiting(true);
    let answer: string;
    try {
      answer = replyText(await askAssistant(question));
    } catch (err) {
      answer = `Erro: ${err instanceof Error ? err.message : String(err)}`;
    }
    setMessages((m) => [...m, { role: "assistant", text: answer }]);
    setWaiting(false);
  };

  return (
    <div className="toolbox-card setup-card">
      <h3 className="setup-card-titulo">Conversar com o assistente local</h3>
      <div className="setup-chat" aria-label="Conversa com o assistente">
        {messages.length === 0 && (
          <p className="setup-chat-vazio">
            Pronto para ajudar. Peça, por exemplo: "quero configurar minha chave da Anthropic".
          </p>
        )}
        {messages.map((m, i) => (
          <p key={i} className="ask-user-answer">
            <strong>{m.role === "user" ? "Você:" : "Assistente:"}</strong> {m.text}
          </p>
        ))}
        <div ref={end} />
      </div>
      <div className="ask-user-free">
        <input
          className="chat-input"
          placeholder="Pergunte algo…"
          aria-label="Pergunta ao assistente"
          value={text}
          disabled={waiting}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void send();
          }}
        />
        <button
          type="button"
          className="btn"
          title="Enviar"
          aria-label="Enviar"
          disabled={waiting}
          onClick={() => void send()}
        >
          <i className="codicon codicon-send" aria-hidden="true" />
        </button>
      </div>
      <details className="setup-log-detalhes">
        <summary>Ver log da instalação</summary>
        <SetupLog log={log} />
      </details>
    </div>
  );
}

/** Status every second while the panel is open and the assistant switched on. */
function useSetupStatus(enabled: boolean) {
  const assistantSetupStatus = useAppStore((s) => s.assistantSetupStatus);
  const [status, setStatus] = useState<SetupStatus>(INITIAL_STATUS);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const poll = () =>
      assistantSetupStatus().then(
        (record) => live && setStatus(readStatus(record)),
        () => undefined,
      );
    void poll();
    const timer = setInterval(() => void poll(), STATUS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [enabled, assistantSetupStatus]);
  return [status, setStatus] as const;
}

export function AssistantView() {
  const assistantEnabled = useAppStore((s) => s.assistantEnabled);
  const setAssistantEnabled = useAppStore((s) => s.setAssistantEnabled);
  const startAssistantSetup = useAppStore((s) => s.startAssistantSetup);
  const [enabled, setEnabled] = useState(true);
  const [status, setStatus] = useSetupStatus(enabled);

  useEffect(() => {
    let live = true;
    assistantEnabled().then(
      (on) => live && setEnabled(on),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [assistantEnabled]);

  const toggle = (on: boolean) => void setAssistantEnabled(on).then(setEnabled, () => undefined);

  const start = () => {
    setStatus((s) => ({ ...s, status: "downloading", error: null, error_hint: null }));
    startAssistantSetup().then(
      (record) => setStatus(readStatus(record)),
      () => undefined,
    );
  };

  if (!enabled) {
    return (
      <section className="toolbox setup-assistant" aria-label="Assistente de Setup">
        <h2 className="setup-titulo">Assistente de Setup</h2>
        <div className="toolbox-card setup-card">
          <p>O assistente está desligado. Ele não ocupa memória enquanto estiver assim.</p>
          <button type="button" className="btn" onClick={() => toggle(true)}>
            <i className="codicon codicon-play" aria-hidden="true" /> Ligar assistente
          </button>
        </div>
      </section>
    );
  }

  const seal = sealOf(status.status);
  return (
    <section className="toolbox setup-assistant" aria-label="Assistente de Setup">
      <header className="setup-header">
        <h2 className="setup-titulo">Assistente de Setup</h2>
        <span className={`setup-selo ${seal.tone}`}>{seal.text}</span>
      </header>
      {status.status !== "ready" && <InstallCard status={status} onStart={start} />}
      <div className="toolbox-card setup-card">
        <h3 className="setup-card-titulo">Configurar um modelo de IA</h3>
        <QuickProviderForm />
      </div>
      {status.status === "ready" && <AssistantChat log={status.log} />}
      <button
        type="button"
        className="btn secondary setup-desligar"
        title="Desligar o assistente e liberar a memória que ele ocupa"
        onClick={() => toggle(false)}
      >
        <i className="codicon codicon-close" aria-hidden="true" /> Desligar assistente
      </button>
    </section>
  );
}
