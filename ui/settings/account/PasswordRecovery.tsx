// Password recovery: ask for a 6-digit code by e-mail, then set a new
// password with it, which also signs the user in.

import { useState } from "react";
import { useAppStore } from "../../core/store";
import { errorText, onEnter } from "./errors";
import { MIN_PASSWORD, PASSWORD_TOO_SHORT, PASSWORDS_DIFFER } from "./rules";

const CODE_LENGTH = 6;

export function onlyCodeDigits(typed: string): string {
  return typed.replace(/\D/g, "").slice(0, CODE_LENGTH);
}

export function PasswordRecovery({
  email,
  onEmail,
  onBack,
}: {
  email: string;
  onEmail: (email: string) => void;
  onBack: () => void;
}) {
  const resetPassword = useAppStore((s) => s.resetPassword);
  const requestPasswordReset = useAppStore((s) => s.requestPasswordReset);
  const [mensagem, setMensagem] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const canSend = !busy && email.trim() !== "";
  const sendCode = () =>
    void run(async () => setMensagem((await requestPasswordReset(email.trim())).mensagem));

  const canReset = !busy && code.length === CODE_LENGTH && password !== "" && confirm !== "";
  const reset = () => {
    if (password.length < MIN_PASSWORD) return setError(PASSWORD_TOO_SHORT);
    if (confirm !== password) return setError(PASSWORDS_DIFFER);
    void run(() => resetPassword(email.trim(), code.trim(), password));
  };

  return (
    <form
      className="login-card"
      onSubmit={(e) => e.preventDefault()}
      aria-label="Esqueci minha senha"
    >
      <h2>Esqueci minha senha</h2>
      {!mensagem ? (
        <>
          <p className="login-text">
            Informe o e-mail da conta. Enviaremos um código de 6 dígitos para criar uma senha nova.
            Sua senha atual continua valendo até a troca.
          </p>
          <input
            className="chat-input"
            type="email"
            placeholder="Email"
            aria-label="Email"
            autoComplete="email"
            value={email}
            onChange={(e) => onEmail(e.target.value)}
            onKeyDown={onEnter(canSend, sendCode)}
          />
          {error && (
            <div className="chat-message error" role="alert">
              {error}
            </div>
          )}
          <button type="button" className="btn" disabled={!canSend} onClick={sendCode}>
            {busy ? "Enviando…" : "Enviar código"}
          </button>
        </>
      ) : (
        <>
          <p className="login-text" role="status">
            {mensagem}
          </p>
          <input
            className="chat-input"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="Código de 6 dígitos"
            aria-label="Código de 6 dígitos"
            value={code}
            onChange={(e) => setCode(onlyCodeDigits(e.target.value))}
          />
          <input
            className="chat-input"
            type="password"
            placeholder="Nova senha (mínimo 8 caracteres)"
            aria-label="Nova senha (mínimo 8 caracteres)"
            autoComplete="new-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <input
            className="chat-input"
            type="password"
            placeholder="Confirmar nova senha"
            aria-label="Confirmar nova senha"
            autoComplete="new-password"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
            onKeyDown={onEnter(canReset, reset)}
          />
          {error && (
            <div className="chat-message error" role="alert">
              {error}
            </div>
          )}
          <button type="button" className="btn" disabled={!canReset} onClick={reset}>
            {busy ? "Aguarde…" : "Trocar senha e entrar"}
          </button>
          <button type="button" className="btn secondary" disabled={busy} onClick={sendCode}>
            Reenviar código
          </button>
        </>
      )}
      <button type="button" className="link-button" onClick={onBack}>
        Voltar para o login
      </button>
    </form>
  );
}
