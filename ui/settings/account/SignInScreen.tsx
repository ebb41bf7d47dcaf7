// The sign-in screen: sign in, create an account, or recover the password.
// The e-mail survives switching between the three modes.

import { useState } from "react";
import { useAppStore } from "../../core/store";
import { maskDocument } from "./documentMask";
import { errorText, onEnter } from "./errors";
import { PasswordRecovery } from "./PasswordRecovery";
import { registrationProblem } from "./rules";
import { TermsBox, useTerms } from "./terms";

type Mode = "login" | "register" | "recuperar";

export function SignInScreen() {
  const login = useAppStore((s) => s.login);
  const register = useAppStore((s) => s.register);
  const loginWithGoogle = useAppStore((s) => s.loginWithGoogle);
  const { terms, loadError } = useTerms();

  const [mode, setMode] = useState<Mode>("login");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [name, setName] = useState("");
  const [documento, setDocumento] = useState("");
  const [accepted, setAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const registering = mode === "register";
  const canSubmit =
    !busy &&
    email.trim() !== "" &&
    password !== "" &&
    (!registering || (confirm !== "" && accepted));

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

  const submit = () => {
    if (!email.trim() || !password) return;
    if (registering) {
      const problem = registrationProblem({
        password,
        confirm,
        name,
        documento,
        accepted,
        termsLoaded: terms !== null,
      });
      if (problem) {
        setError(problem);
        return;
      }
      void run(() => register(email.trim(), password, name.trim(), documento, terms!.versao));
    } else {
      void run(() => login(email.trim(), password));
    }
  };

  const switchMode = (next: Mode) => {
    setMode(next);
    setError(null);
  };

  if (mode === "recuperar") {
    return (
      <main className="login-screen" data-screen="sign-in">
        <PasswordRecovery email={email} onEmail={setEmail} onBack={() => switchMode("login")} />
      </main>
    );
  }

  const submitOnEnter = onEnter(canSubmit, submit);
  return (
    <main className="login-screen" data-screen="sign-in">
      <form className="login-card" onSubmit={(e) => e.preventDefault()} aria-label="Entrar">
        <div className="login-brand">
          <i className="codicon codicon-circuit-board" aria-hidden="true" />
          <h1>Zavo AI</h1>
        </div>
        <div className="login-tabs" role="tablist">
          {(["login", "register"] as const).map((tab) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={mode === tab}
              className={mode === tab ? "login-tab active" : "login-tab"}
              onClick={() => switchMode(tab)}
            >
              {tab === "login" ? "Entrar" : "Criar conta"}
            </button>
          ))}
        </div>

        {registering && (
          <>
            <input
              className="chat-input"
              placeholder="Nome completo ou razão social"
              aria-label="Nome completo ou razão social"
              autoComplete="name"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <input
              className="chat-input"
              placeholder="CPF ou CNPJ"
              aria-label="CPF ou CNPJ"
              value={documento}
              onChange={(e) => setDocumento(maskDocument(e.target.value))}
            />
          </>
        )}
        <input
          className="chat-input"
          type="email"
          placeholder="Email"
          aria-label="Email"
          autoComplete="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <input
          className="chat-input"
          type="password"
          placeholder={registering ? "Senha (mínimo 8 caracteres)" : "Senha"}
          aria-label={registering ? "Senha (mínimo 8 caracteres)" : "Senha"}
          autoComplete={registering ? "new-password" : "current-password"}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          onKeyDown={submitOnEnter}
        />
        {registering && (
          <>
            <input
              className="chat-input"
              type="password"
              placeholder="Confirmar senha"
              aria-label="Confirmar senha"
              autoComplete="new-password"
              value={confirm}
              onChange={(e) => setConfirm(e.target.value)}
              onKeyDown={submitOnEnter}
            />
            <TermsBox terms={terms} accepted={accepted} onAccept={setAccepted} />
            {loadError && (
              <div className="chat-message error" role="alert">
                {loadError}
              </div>
            )}
          </>
        )}

        {error && (
          <div className="chat-message error" role="alert">
            {error}
          </div>
        )}
        <button type="button" className="btn" disabled={!canSubmit} onClick={submit}>
          {busy ? "Aguarde…" : registering ? "Criar conta" : "Entrar"}
        </button>
        {!registering && (
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setPassword("");
              switchMode("recuperar");
            }}
          >
            Esqueci minha senha
          </button>
        )}

        <div className="login-separator">
          <span>ou</span>
        </div>
        <button
          type="button"
          className="btn secondary"
          disabled={busy}
          onClick={() => void run(loginWithGoogle)}
        >
          <i className="codicon codicon-account" aria-hidden="true" /> Entrar com Google
        </button>
        <p className="login-note">
          Google requer configuração prévia (GOOGLE_CLIENT_ID / GOOGLE_CLIENT_SECRET). O login abre
          o navegador padrão do sistema.
        </p>
      </form>
    </main>
  );
}
