// Shown while the account's profile is incomplete or newer terms wait for
// acceptance; it completes the profile, then accepts the terms.

import { useState } from "react";
import type { User } from "../../core/api";
import { useAppStore } from "../../core/store";
import { isDocumentValid, maskDocument } from "./documentMask";
import { errorText } from "./errors";
import { TermsBox, useTerms } from "./terms";

export function CompletionScreen() {
  const user = useAppStore((s) => s.user);
  const setUser = useAppStore((s) => s.setUser);
  const logout = useAppStore((s) => s.logout);
  const completeRegistration = useAppStore((s) => s.completeRegistration);
  const acceptTerms = useAppStore((s) => s.acceptTerms);
  const incomplete = user ? !user.cadastro_completo : false;
  const termsPending = user?.termos_pendentes ?? false;
  const { terms, loadError } = useTerms(termsPending);

  const [name, setName] = useState(user?.display_name ?? "");
  const [documento, setDocumento] = useState("");
  const [accepted, setAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!user) return null;

  const profileReady = !incomplete || (name.trim().length >= 3 && isDocumentValid(documento));
  const termsReady = !termsPending || (accepted && terms !== null);
  const canContinue = !busy && profileReady && termsReady;

  const proceed = async () => {
    setBusy(true);
    setError(null);
    try {
      let record: User = user;
      if (incomplete) record = await completeRegistration(name.trim(), documento);
      if (record.termos_pendentes && terms) record = await acceptTerms(terms.versao);
      setUser(record);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="login-screen" data-screen="completion">
      <form className="login-card" onSubmit={(e) => e.preventDefault()} aria-label="Cadastro">
        {incomplete ? (
          <>
            <h2>Complete seu cadastro</h2>
            <p className="login-text">
              Para continuar usando o Zavo, informe seu nome completo e CPF, ou a razão social e o
              CNPJ.
            </p>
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
        ) : (
          <>
            <h2>Termos de Uso atualizados</h2>
            <p className="login-text">
              Para continuar usando o Zavo, leia e aceite a versão atual dos termos.
            </p>
          </>
        )}
        {termsPending && <TermsBox terms={terms} accepted={accepted} onAccept={setAccepted} />}
        {(error ?? loadError) && (
          <div className="chat-message error" role="alert">
            {error ?? loadError}
          </div>
        )}
        <button type="button" className="btn" disabled={!canContinue} onClick={proceed}>
          {busy ? "Aguarde…" : "Continuar"}
        </button>
        <button type="button" className="btn secondary" onClick={() => void logout()}>
          Sair
        </button>
      </form>
    </main>
  );
}
