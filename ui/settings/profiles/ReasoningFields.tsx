// The OpenAI-compatible reasoning controls: mode, ceiling and whether the
// saved model was measured to obey them.

import type { ProfileForm, ReasoningMode } from "./profileForm";

function VerifiedLine({ verified }: { verified: boolean | null }) {
  if (verified === true) {
    return <p className="chat-message">✓ Testado: este modelo obedece ao ajuste de raciocínio.</p>;
  }
  if (verified === false) {
    return (
      <p className="chat-message">
        Testado: este modelo <strong>ignora</strong> o ajuste — ele raciocina sempre. O controle não
        aparece no chat, para não prometer o que não acontece.
      </p>
    );
  }
  return (
    <p className="chat-message">
      Ainda não testado. Clique em <strong>Testar</strong> para medir se este modelo obedece ao
      ajuste de raciocínio — até lá, o controle é oferecido por palpite.
    </p>
  );
}

export function ReasoningFields({
  form,
  change,
  verified,
}: {
  form: ProfileForm;
  change: (patch: Partial<ProfileForm>) => void;
  /** The saved profile's measurement when editing; undefined when adding. */
  verified: boolean | null | undefined;
}) {
  return (
    <>
      <label className="campo-rotulado">
        <span className="campo-nome">Raciocínio:</span>
        <select
          className="autonomy-select"
          value={form.reasoning_mode}
          onChange={(e) => change({ reasoning_mode: e.target.value as ReasoningMode })}
        >
          <option value="default">Padrão do provedor</option>
          <option value="on">Sempre raciocinar</option>
          <option value="off">Nunca raciocinar (mais rápido)</option>
        </select>
      </label>
      <label className="campo-rotulado">
        <span className="campo-nome">Teto de raciocínio</span>
        <input
          className="chat-input"
          type="number"
          min={1}
          step={1}
          value={form.reasoning_budget_tokens}
          onChange={(e) => change({ reasoning_budget_tokens: e.target.value })}
        />
      </label>
      {verified !== undefined && <VerifiedLine verified={verified} />}
      <p className="chat-message">
        O teto limita divagação; acima do necessário o modelo para sozinho e não custa nada. Teto
        baixo só corta o raciocínio no meio — deixe vazio ou generoso (ex.: 4096).
      </p>
    </>
  );
}
