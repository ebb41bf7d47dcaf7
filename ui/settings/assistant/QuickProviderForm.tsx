// A fast way to configure a cloud model without the assistant: choose a
// provider, type the key, and the service tests the call and saves the
// profile only when it works. Its fields are the profile form's.

import { useEffect, useState } from "react";
import { useAppStore } from "../../core/store";
import { Spinner } from "../../core/workbench/Spinner";
import { fieldsShown, type ProfileForm } from "../profiles/profileForm";
import "../profiles/profiles.css";
import {
  canSend,
  chooseProvider,
  emptyQuickForm,
  QUICK_PROVIDERS,
  quickFields,
  savedText,
} from "./quickProvider";
import { hardwareLine } from "./setupStatus";

export function QuickProviderForm() {
  const assistantHardware = useAppStore((s) => s.assistantHardware);
  const configureProviderQuickly = useAppStore((s) => s.configureProviderQuickly);
  const [form, setForm] = useState(emptyQuickForm);
  const [hardware, setHardware] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    assistantHardware().then(
      (h) => live && setHardware(hardwareLine(h)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [assistantHardware]);

  const { provider, profile } = form;
  const change = (patch: Partial<ProfileForm>) =>
    setForm((f) => ({ ...f, profile: { ...f.profile, ...patch } }));

  const submit = async () => {
    if (!provider || !canSend(form) || busy) return;
    setBusy(true);
    setError(null);
    setSuccess(null);
    try {
      const result = await configureProviderQuickly(quickFields(profile));
      if (result.ok) {
        change({ api_key: "" });
        setSuccess(savedText(result.label ?? ""));
      } else {
        setError(result.error || "O provedor recusou a conexão.");
      }
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="configurar-provedor">
      {hardware && (
        <p className="cfg-hardware">
          <i className="codicon codicon-server" aria-hidden="true" /> {hardware}
        </p>
      )}
      <label className="cfg-campo campo-rotulado">
        <span className="cfg-rotulo campo-nome">Provedor</span>
        <select
          className="chat-input"
          aria-label="Provedor"
          value={provider?.id ?? ""}
          onChange={(event) => {
            setError(null);
            setSuccess(null);
            setForm(chooseProvider(event.target.value));
          }}
        >
          <option value="">Escolha um provedor…</option>
          {QUICK_PROVIDERS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      {provider && (
        <>
          {provider.note && <p className="cfg-nota">{provider.note}</p>}
          <label className="cfg-campo campo-rotulado">
            <span className="cfg-rotulo campo-nome">Modelo</span>
            <input
              className="chat-input"
              list={`modelos-${provider.id}`}
              placeholder="nome do modelo"
              value={profile.model}
              onChange={(event) => change({ model: event.target.value })}
            />
            <datalist id={`modelos-${provider.id}`}>
              {provider.models.map((m) => (
                <option key={m} value={m} />
              ))}
            </datalist>
          </label>
          {fieldsShown(profile.wire_format).apiKey && (
            <label className="cfg-campo campo-rotulado">
              <span className="cfg-rotulo campo-nome">
                Chave de API
                {provider.keyPage && (
                  <>
                    {" "}
                    <a
                      className="cfg-link"
                      href={provider.keyPage}
                      target="_blank"
                      rel="noreferrer"
                      title="Abrir a página onde se gera a chave"
                    >
                      onde pegar?
                    </a>
                  </>
                )}
              </span>
              <input
                className="chat-input"
                type="password"
                placeholder="cole a chave aqui"
                value={profile.api_key}
                onChange={(event) => change({ api_key: event.target.value })}
              />
            </label>
          )}
          <label className="cfg-campo campo-rotulado">
            <span className="cfg-rotulo campo-nome">URL do endpoint</span>
            <input
              className="chat-input"
              placeholder="https://…"
              value={profile.base_url}
              onChange={(event) => change({ base_url: event.target.value })}
            />
          </label>
          <label className="cfg-campo campo-rotulado">
            <span className="cfg-rotulo campo-nome">Nome do perfil</span>
            <input
              className="chat-input"
              placeholder="como aparecerá na lista"
              value={profile.label}
              onChange={(event) => change({ label: event.target.value })}
            />
          </label>
        </>
      )}
      <button
        type="button"
        className="btn"
        disabled={!canSend(form) || busy}
        onClick={() => void submit()}
      >
        {busy ? (
          <>
            <Spinner /> Testando a chave…
          </>
        ) : (
          <>
            <i className="codicon codicon-check" aria-hidden="true" /> Testar e salvar
          </>
        )}
      </button>
      <p className="cfg-explicacao">
        A chave é testada com uma chamada real ao provedor. O perfil só é salvo se a chamada
        funcionar.
      </p>
      {error && (
        <p className="cfg-erro" role="alert">
          <i className="codicon codicon-error" aria-hidden="true" /> {error}
        </p>
      )}
      {success && (
        <p className="cfg-sucesso" role="status">
          <i className="codicon codicon-pass" aria-hidden="true" /> {success}
        </p>
      )}
    </div>
  );
}
