// The model profile settings: the saved profiles, each with its actions,
// and the form that adds or edits one. Tests and discoveries stay here,
// beside the control that asked; saved data goes through the store.

import { useCallback, useEffect, useState, type ReactNode } from "react";
import type { ModelProfile } from "../../core/api";
import { useAppStore, type ModelDiscovery, type ProfileTestResult } from "../../core/store";
import type { TestState } from "./feedback";
import { ProfileCard } from "./ProfileCard";
import { ProfileFormCard } from "./ProfileFormCard";
import { applyPreset, emptyForm, formFromProfile, probeOf, savePayload } from "./profileForm";
import type { ProfileForm } from "./profileForm";
import { CUSTOM_PRESET } from "./providers";
import "./profiles.css";

const FORM_TEST = "__form__";

/** `children`: the sections of other settings, shown below the form. */
export function ProfilesView({ children }: { children?: ReactNode }) {
  const profiles = useAppStore((s) => s.modelProfiles);
  const activeId = useAppStore((s) => s.status?.active_backend ?? null);
  const refreshModelProfiles = useAppStore((s) => s.refreshModelProfiles);
  const saveModelProfile = useAppStore((s) => s.saveModelProfile);
  const discoverModels = useAppStore((s) => s.discoverModels);
  const testModelProfile = useAppStore((s) => s.testModelProfile);
  const testSavedModelProfile = useAppStore((s) => s.testSavedModelProfile);

  const [form, setForm] = useState<ProfileForm>(emptyForm);
  const [preset, setPreset] = useState(CUSTOM_PRESET);
  const [discovery, setDiscovery] = useState<ModelDiscovery | null>(null);
  const [discovering, setDiscovering] = useState(false);
  const [tests, setTests] = useState<Record<string, TestState>>({});
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    void refreshModelProfiles();
  }, [refreshModelProfiles]);

  const change = useCallback((patch: Partial<ProfileForm>) => {
    setForm((current) => ({ ...current, ...patch }));
  }, []);

  const discover = async (wire: string, url: string, key: string) => {
    setDiscovering(true);
    try {
      setDiscovery(await discoverModels(wire, url.trim(), key.trim() || null));
    } finally {
      setDiscovering(false);
    }
  };

  const runTest = async (key: string, test: () => Promise<ProfileTestResult>) => {
    setTests((current) => ({ ...current, [key]: "testing" }));
    const result = await test();
    setTests((current) => ({ ...current, [key]: result }));
  };

  const choosePreset = (id: string) => {
    setPreset(id);
    if (id === CUSTOM_PRESET) return;
    const next = applyPreset(form, id);
    setForm(next);
    setDiscovery(null);
    if (next.wire_format === "ollama") void discover("ollama", next.base_url, "");
  };

  const edit = (profile: ModelProfile, model?: string) => {
    const next = formFromProfile(profile);
    if (model) next.model = model;
    setForm(next);
    setDiscovery(null);
    if (profile.wire_format === "ollama") void discover("ollama", profile.base_url, "");
  };

  /** The form back to its defaults; the models found for the old one go with it. */
  const resetForm = () => {
    setForm(emptyForm());
    setDiscovery(null);
  };

  const save = async () => {
    setSaving(true);
    try {
      await saveModelProfile(savePayload(form), form.id ?? null);
    } finally {
      // a failed save shows through the store's error; the form starts over either way
      setSaving(false);
      resetForm();
    }
  };

  const edited = form.id ? profiles.find((p) => p.id === form.id) : undefined;

  return (
    <section className="toolbox" aria-label="Configurações">
      <h2 className="section-title">Configurações — perfis de modelo</h2>
      {profiles.map((profile) => (
        <ProfileCard
          key={profile.id}
          profile={profile}
          active={profile.id === activeId}
          test={tests[profile.id]}
          onTest={() => void runTest(profile.id, () => testSavedModelProfile(profile.id))}
          onEdit={(model) => edit(profile, model)}
        />
      ))}
      {profiles.length === 0 && (
        <p className="empty-state">
          <i className="codicon codicon-gear" aria-hidden="true" />
          Nenhum perfil de modelo configurado ainda.
        </p>
      )}
      <ProfileFormCard
        form={form}
        change={change}
        preset={preset}
        onPreset={choosePreset}
        discovery={discovery}
        discovering={discovering}
        onDiscover={() => void discover(form.wire_format, form.base_url, form.api_key)}
        test={tests[FORM_TEST]}
        onTest={() => void runTest(FORM_TEST, () => testModelProfile(probeOf(form)))}
        saving={saving}
        onSave={() => void save()}
        onCancel={resetForm}
        verified={form.id ? (edited?.reasoning_control_verified ?? null) : undefined}
      />
      {children}
    </section>
  );
}
