// Where images and PDF pages are read: on this machine, by a cloud profile
// that sees images, or asked per document; and which local model reads them.

import { useEffect, useId, useRef, useState } from "react";
import type { ModelProfile } from "../../core/api";
import { useAppStore, type ModelDiscovery, type VisionMode } from "../../core/store";

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

const MODES: { mode: VisionMode; label: string }[] = [
  { mode: "local", label: "Sempre local (mais lento, a imagem nunca sai da máquina)" },
  { mode: "ask", label: "Perguntar a cada documento" },
  { mode: "cloud", label: "Sempre nuvem (mais rápido)" },
];

const DEFAULT_OLLAMA = "http://localhost:11434";
const SAVED_MS = 2_000;

export const visionProfiles = (profiles: ModelProfile[]) =>
  profiles.filter((p) => p.supports_vision);

interface LocalFields {
  model: string;
  url: string;
}

function LocalModelCard({
  fields: { model, url },
  change,
  onError,
}: {
  fields: LocalFields;
  change: (patch: Partial<LocalFields>) => void;
  onError: (text: string | null) => void;
}) {
  const discoverModels = useAppStore((s) => s.discoverModels);
  const setVisionRoutingLocal = useAppStore((s) => s.setVisionRoutingLocal);
  const setModel = (value: string) => change({ model: value });
  const setUrl = (value: string) => change({ url: value });
  const [discovery, setDiscovery] = useState<ModelDiscovery | null>(null);
  const [discovering, setDiscovering] = useState(false);
  const [saved, setSaved] = useState(false);
  const modelId = useId();
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const discover = async () => {
    setDiscovering(true);
    try {
      setDiscovery(await discoverModels("ollama", url.trim() || DEFAULT_OLLAMA, ""));
    } finally {
      setDiscovering(false);
    }
  };

  const save = async () => {
    try {
      await setVisionRoutingLocal(model.trim() || null, url.trim() || null);
      onError(null);
      setSaved(true);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (err) {
      onError(messageOf(err));
    }
  };

  return (
    <article className="toolbox-card" aria-label="Modelo de visão local">
      <header className="toolbox-card-header">
        <i className="codicon codicon-device-desktop" aria-hidden="true" />
        <strong>
          Modelo de visão local (usado em &quot;local&quot; e, se você escolher local, em
          &quot;perguntar&quot;)
        </strong>
      </header>
      <p className="toolbox-card-description">
        Deixe em branco para usar o padrão do Zavo. Precisa de um modelo de visão instalado no
        Ollama (ex.: <code>qwen2.5vl</code>) — veja a seção 6.2 do manual para instalar.
      </p>
      <label className="campo-rotulado">
        <span className="campo-nome">URL do Ollama</span>
        <input
          className="chat-input"
          value={url}
          placeholder="http://localhost:11434 (padrão)"
          onChange={(e) => setUrl(e.target.value)}
        />
      </label>
      <div className="campo-rotulado">
        <label className="campo-nome" htmlFor={modelId}>
          Modelo
        </label>
        <span className="profile-model-row">
          <input
            id={modelId}
            className="chat-input"
            value={model}
            placeholder="qwen2.5vl (padrão)"
            onChange={(e) => setModel(e.target.value)}
          />
          <button
            type="button"
            className="btn secondary"
            disabled={discovering}
            onClick={() => void discover()}
          >
            {discovering ? "Buscando…" : "Buscar modelos"}
          </button>
        </span>
      </div>
      {discovery && discovery.models.length > 0 && (
        <div className="settings-models">
          {discovery.models.map((name) => (
            <button
              key={name}
              type="button"
              className="btn secondary"
              onClick={() => setModel(name)}
            >
              {name}
            </button>
          ))}
        </div>
      )}
      {discovery?.error && (
        <p className="chat-message settings-warning">
          Não foi possível consultar o Ollama: {discovery.error}
        </p>
      )}
      {discovery && !discovery.error && discovery.models.length === 0 && (
        <p className="chat-message">Nenhum modelo instalado nesse Ollama agora.</p>
      )}
      <div className="diff-actions">
        <button type="button" className="btn" onClick={() => void save()}>
          Salvar
        </button>
        {saved && (
          <span className="chat-message settings-ok" role="status">
            Salvo.
          </span>
        )}
      </div>
    </article>
  );
}

export function VisionSection({ profiles }: { profiles: ModelProfile[] }) {
  const getVisionRouting = useAppStore((s) => s.getVisionRouting);
  const setVisionRouting = useAppStore((s) => s.setVisionRouting);
  const [mode, setMode] = useState<VisionMode>("local");
  const [profileId, setProfileId] = useState("");
  const [local, setLocal] = useState<LocalFields>({ model: "", url: "" });
  const [warned, setWarned] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    getVisionRouting().then(
      (routing) => {
        if (!open) return;
        setMode(routing.mode);
        setProfileId(routing.cloud_profile_id ?? "");
        setLocal({ model: routing.local_model ?? "", url: routing.local_base_url ?? "" });
      },
      (err: unknown) => open && setError(messageOf(err)),
    );
    return () => {
      open = false;
    };
  }, [getVisionRouting]);

  const seeing = visionProfiles(profiles);

  const send = async (next: VisionMode, profile: string | null) => {
    try {
      await setVisionRouting(next, profile);
      setMode(next);
      setProfileId(profile ?? "");
      setError(null);
    } catch (err) {
      setError(messageOf(err));
    }
  };

  const chooseMode = (next: VisionMode) => {
    if (mode === "local" && next !== "local") setWarned(true);
    const profile = profileId || seeing[0]?.id || null;
    if (next === "local") void send(next, null);
    else if (profile) void send(next, profile);
    else setMode(next);
  };

  return (
    <section className="settings-section" aria-label="Processamento visual">
      <h2 className="section-title">Processamento visual (imagens/PDF)</h2>
      {error && <p className="chat-message settings-error">{error}</p>}
      <article className="toolbox-card" aria-label="Modo de visão">
        <select
          className="autonomy-select"
          aria-label="Modo de visão"
          value={mode}
          onChange={(e) => chooseMode(e.target.value as VisionMode)}
        >
          {MODES.map((m) => (
            <option key={m.mode} value={m.mode}>
              {m.label}
            </option>
          ))}
        </select>
        {warned && (
          <p className="chat-message settings-warning">
            Mudando da garantia padrão: com &quot;nuvem&quot; ou &quot;perguntar&quot;, a imagem
            pode ser enviada para o provedor escolhido em vez de nunca sair desta máquina.
          </p>
        )}
        {mode !== "local" && seeing.length === 0 && (
          <p className="chat-message settings-error">
            Nenhum perfil com &quot;Suporta visão&quot; marcado ainda — configure um acima antes de
            usar esta opção.
          </p>
        )}
        {mode !== "local" && seeing.length > 0 && (
          <select
            className="autonomy-select"
            aria-label="Perfil de visão"
            value={profileId}
            onChange={(e) => void send(mode, e.target.value || null)}
          >
            <option value="">— escolha o perfil de visão —</option>
            {seeing.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        )}
      </article>
      {mode !== "cloud" && (
        <LocalModelCard
          fields={local}
          change={(patch) => setLocal((current) => ({ ...current, ...patch }))}
          onError={setError}
        />
      )}
    </section>
  );
}
