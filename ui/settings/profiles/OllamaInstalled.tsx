// For an Ollama profile whose test failed: what that Ollama has installed
// right now, each model one click from a filled-in edit.

import { useState } from "react";
import type { ModelProfile } from "../../core/api";
import { useAppStore, type ModelDiscovery } from "../../core/store";

export function OllamaInstalled({
  profile,
  onPick,
}: {
  profile: ModelProfile;
  onPick: (model: string) => void;
}) {
  const discoverModels = useAppStore((s) => s.discoverModels);
  const [found, setFound] = useState<ModelDiscovery | null>(null);
  const [busy, setBusy] = useState(false);

  const look = async () => {
    setBusy(true);
    setFound(await discoverModels("ollama", profile.base_url, ""));
    setBusy(false);
  };

  return (
    <div className="ollama-installed">
      <button type="button" className="btn secondary" disabled={busy} onClick={() => void look()}>
        {busy ? "Consultando o Ollama…" : "Ver modelos instalados neste Ollama agora"}
      </button>
      {found?.error && (
        <p className="chat-message">
          Não foi possível consultar o Ollama nesse endereço: {found.error}
        </p>
      )}
      {found && !found.error && found.models.length === 0 && (
        <p className="chat-message">
          Nenhum modelo instalado nesse Ollama agora — baixe um com &quot;ollama pull
          &lt;nome&gt;&quot; e clique de novo.
        </p>
      )}
      {found && found.models.length > 0 && (
        <div className="diff-actions">
          {found.models.map((model) => (
            <button
              key={model}
              type="button"
              className="btn secondary"
              title="Editar este perfil já preenchido com este modelo"
              onClick={() => onPick(model)}
            >
              {model}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
