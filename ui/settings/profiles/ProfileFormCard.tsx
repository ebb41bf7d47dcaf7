// The card that adds a profile or edits the one loaded from a card.

import type { FormEvent } from "react";
import type { ModelDiscovery } from "../../core/store";
import type { TestState } from "./feedback";
import { ModelField } from "./ModelField";
import {
  canDiscover,
  canSave,
  canTest,
  fieldsShown,
  modelSuggestions,
  type ProfileForm,
} from "./profileForm";
import { CUSTOM_PRESET, CUSTOM_PRESET_LABEL, PROVIDER_PRESETS, WIRE_FORMATS } from "./providers";
import type { WireFormat } from "./providers";
import { ReasoningFields } from "./ReasoningFields";
import { TestButton, TestResultLine } from "./TestResultLine";

export interface ProfileFormCardProps {
  form: ProfileForm;
  change: (patch: Partial<ProfileForm>) => void;
  preset: string;
  onPreset: (id: string) => void;
  discovery: ModelDiscovery | null;
  discovering: boolean;
  onDiscover: () => void;
  test: TestState | undefined;
  onTest: () => void;
  saving: boolean;
  onSave: () => void;
  onCancel: () => void;
  /** The edited profile's reasoning measurement; undefined when adding. */
  verified: boolean | null | undefined;
}

export function ProfileFormCard(props: ProfileFormCardProps) {
  const { form, change, preset, discovery, saving } = props;
  const editing = Boolean(form.id);
  const shown = fieldsShown(form.wire_format);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSave(form) && !saving) props.onSave();
  };

  return (
    <form className="toolbox-card profile-form" onSubmit={submit} aria-label="Perfil de modelo">
      <h3 className="toolbox-card-header">
        <i className="codicon codicon-add" aria-hidden="true" />
        {editing ? "Editar perfil" : "Adicionar perfil"}
      </h3>
      <label className="campo-rotulado">
        <span className="campo-nome">Nome do perfil</span>
        <input
          className="chat-input"
          placeholder="ex: DeepSeek produção"
          value={form.label}
          onChange={(e) => change({ label: e.target.value })}
        />
      </label>
      <label className="campo-rotulado">
        <span className="campo-nome">Formato do protocolo</span>
        <select
          className="autonomy-select"
          value={form.wire_format}
          onChange={(e) => change({ wire_format: e.target.value as WireFormat })}
        >
          {WIRE_FORMATS.map((f) => (
            <option key={f.value} value={f.value}>
              {f.label}
            </option>
          ))}
        </select>
      </label>
      <label
        className="campo-rotulado"
        title="Provedor conhecido preenche URL base e formato automaticamente"
      >
        <span className="campo-nome">Provedor conhecido (preenche URL e formato)</span>
        <select
          className="autonomy-select"
          value={preset}
          onChange={(e) => props.onPreset(e.target.value)}
        >
          <option value={CUSTOM_PRESET}>{CUSTOM_PRESET_LABEL}</option>
          {PROVIDER_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      <label className="campo-rotulado">
        <span className="campo-nome">URL do endpoint</span>
        <input
          className="chat-input"
          placeholder={PROVIDER_PRESETS[0].base_url}
          value={form.base_url}
          onChange={(e) => change({ base_url: e.target.value })}
        />
      </label>
      <ModelField
        model={form.model}
        onModel={(model) => change({ model })}
        suggestions={modelSuggestions(discovery, preset)}
        discovery={discovery}
        discovering={props.discovering}
        canDiscover={canDiscover(form)}
        onDiscover={props.onDiscover}
        ollama={form.wire_format === "ollama"}
      />
      {shown.apiKey && (
        <label className="campo-rotulado">
          <span className="campo-nome">Chave de API</span>
          <input
            className="chat-input"
            type="password"
            name="zavo-profile-key"
            autoComplete="new-password"
            data-lpignore="true"
            placeholder={editing ? "deixe em branco para manter a atual" : "cole a chave aqui"}
            value={form.api_key}
            onChange={(e) => change({ api_key: e.target.value })}
          />
        </label>
      )}
      <label className="profile-check">
        <input
          type="checkbox"
          checked={form.supports_vision}
          onChange={(e) => change({ supports_vision: e.target.checked })}
        />
        Suporta visão (imagens/PDF)
      </label>
      {shown.promptCacheAndReasoning && (
        <>
          <label className="profile-check">
            <input
              type="checkbox"
              checked={form.supports_prompt_cache}
              onChange={(e) => change({ supports_prompt_cache: e.target.checked })}
            />
            <span>
              Cache de prompt (marcador <code>cache_control</code>)
            </span>
          </label>
          <p className="chat-message">
            Reaproveita o histórico já enviado a 10% do preço. Ligue só se o provedor aceitar — se
            ele não conhecer o formato, as chamadas passam a falhar.
          </p>
          <ReasoningFields form={form} change={change} verified={props.verified} />
        </>
      )}
      {shown.webSearch && (
        <label className="profile-check">
          <input
            type="checkbox"
            checked={form.supports_web_search}
            onChange={(e) => change({ supports_web_search: e.target.checked })}
          />
          Busca na internet (nativa da Anthropic — sem custo/chave extra)
        </label>
      )}
      <label className="campo-rotulado" title="Quantos tokens o modelo aceita de uma vez">
        <span className="campo-nome">Janela de contexto (tokens)</span>
        <input
          className="chat-input"
          type="number"
          min={1}
          step={1}
          value={form.context_window_tokens}
          onChange={(e) => change({ context_window_tokens: e.target.value })}
        />
      </label>
      <p className="chat-message">
        {editing
          ? "Sempre editável — corrija se a sugestão automática estiver errada."
          : "Deixe em branco/desmarcado para o Zavo sugerir pelo nome do modelo depois de salvar."}
      </p>
      <div className="diff-actions">
        <TestButton
          state={props.test}
          disabled={!canTest(form)}
          title={
            editing
              ? "Testa com a chave digitada acima (em branco = use o botão do card já salvo)"
              : "Manda um prompt mínimo e confirma se responde de verdade"
          }
          onTest={props.onTest}
        />
        <button type="submit" className="btn" disabled={saving}>
          {saving ? "Salvando…" : editing ? "Salvar" : "Adicionar"}
        </button>
        {editing && (
          <button type="button" className="btn secondary" onClick={props.onCancel}>
            Cancelar
          </button>
        )}
      </div>
      <TestResultLine state={props.test} />
    </form>
  );
}
