// One saved profile: what it is, whether it is active, and its actions.

import type { ModelProfile } from "../../core/api";
import { useAppStore } from "../../core/store";
import type { TestState } from "./feedback";
import { OllamaInstalled } from "./OllamaInstalled";
import { profileNotes } from "./profileForm";
import { wireFormatLabel } from "./providers";
import { TestButton, TestResultLine } from "./TestResultLine";

export function ProfileCard({
  profile,
  active,
  test,
  onTest,
  onEdit,
}: {
  profile: ModelProfile;
  active: boolean;
  test: TestState | undefined;
  onTest: () => void;
  onEdit: (model?: string) => void;
}) {
  const deleteModelProfile = useAppStore((s) => s.deleteModelProfile);
  const activateModelProfile = useAppStore((s) => s.activateModelProfile);
  const ollama = profile.wire_format === "ollama";
  const failed = test !== undefined && test !== "testing" && !test.ok;

  const remove = () => {
    if (window.confirm(`Remover o perfil "${profile.label}"?`)) {
      void deleteModelProfile(profile.id);
    }
  };

  return (
    <article className="toolbox-card" aria-label={profile.label}>
      <header className="toolbox-card-header">
        <i
          className={`codicon codicon-${ollama ? "device-desktop" : "cloud"}`}
          aria-hidden="true"
        />
        <strong>{profile.label}</strong>
        {active && <span className="badge">ativo</span>}
        <span className="toolbox-card-tools">
          <button
            type="button"
            className="btn icon"
            title="Editar"
            aria-label="Editar"
            onClick={() => onEdit()}
          >
            <i className="codicon codicon-edit" aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn icon"
            title="Remover"
            aria-label="Remover"
            onClick={remove}
          >
            <i className="codicon codicon-trash" aria-hidden="true" />
          </button>
        </span>
      </header>
      <p className="toolbox-card-description">
        {wireFormatLabel(profile.wire_format)} · modelo <code>{profile.model}</code>
        {profileNotes(profile)}
      </p>
      <div className="toolbox-template">
        {!active && (
          <button
            type="button"
            className="btn secondary"
            onClick={() => void activateModelProfile(profile.id)}
          >
            <i className="codicon codicon-check" aria-hidden="true" />
            Ativar este perfil
          </button>
        )}
        <TestButton state={test} onTest={onTest} />
      </div>
      <TestResultLine state={test} />
      {ollama && failed && <OllamaInstalled profile={profile} onPick={onEdit} />}
    </article>
  );
}
