// The dynamic team's roles, each staffed by one of the account's model
// profiles, the manual scale and what the independent critic does.

import { useEffect, useState } from "react";
import type { ModelProfile } from "../../core/api";
import { formatNumber } from "../../core/workbench/formats";
import { useAppStore, type ScaleOverride, type TeamRole, type TeamState } from "../../core/store";

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

const SCALES: { value: string; label: string }[] = [
  { value: "auto", label: "Automático (detectar VRAM)" },
  { value: "solo", label: "Sempre Líder sozinho" },
  { value: "reforco", label: "Sempre Líder com reforço" },
];

const CRITIC_TEXT =
  "Cada tarefa recebe um risco (baixo, médio ou alto), conforme o custo de um erro na resposta. Um crítico independente relê o resultado contra as fontes e recalcula os números decisivos — e só roda com a sua aprovação. Em risco médio ou alto, o Zavo pergunta ao concluir, mostrando o que custa auditar (tokens, tempo e créditos de uso) e o risco de não auditar. Você também pode pedir a auditoria a qualquer momento, pelo botão no resumo da tarefa ou escrevendo no chat. Em qualquer caso, a revisão final é sua.";

/** The local assistant runs the set-up helper only; it never staffs a role. */
export const roleChoices = (profiles: ModelProfile[]) =>
  profiles.filter((p) => !p.is_local_assistant);

function RoleCard({
  role,
  profiles,
  value,
  onAssign,
}: {
  role: TeamRole;
  profiles: ModelProfile[];
  value: string;
  onAssign: (profileId: string) => void;
}) {
  return (
    <article className="toolbox-card" aria-label={role.label}>
      <header className="toolbox-card-header">
        <i
          className={`codicon codicon-${role.always_resident ? "home" : "account"}`}
          aria-hidden="true"
        />
        <strong>{role.label}</strong>
        {role.requires_ledger && <span className="badge">ledger</span>}
        {role.vram_gb_required > 0 && (
          <span className="badge">{formatNumber(role.vram_gb_required)} GB VRAM</span>
        )}
      </header>
      <p className="toolbox-card-description">
        Sempre residente: {role.always_resident ? "sim" : "não"} · contexto{" "}
        {formatNumber(role.context_budget_tokens)} tokens
      </p>
      <select
        className="autonomy-select"
        aria-label={`Perfil do papel ${role.label}`}
        value={value}
        onChange={(e) => onAssign(e.target.value)}
      >
        <option value="">— sem perfil —</option>
        {profiles.map((p) => (
          <option key={p.id} value={p.id}>
            {p.label}
          </option>
        ))}
      </select>
    </article>
  );
}

export function TeamRolesSection({ profiles }: { profiles: ModelProfile[] }) {
  const loadTeam = useAppStore((s) => s.loadTeam);
  const teamAssign = useAppStore((s) => s.teamAssign);
  const teamSetManualOverride = useAppStore((s) => s.teamSetManualOverride);
  const [team, setTeam] = useState<TeamState | null>(null);
  const [error, setError] = useState<string | null>(null);
  // never stored here: each opening starts from the automatic scale
  const [scale, setScale] = useState("auto");

  useEffect(() => {
    let open = true;
    loadTeam().then(
      (loaded) => open && setTeam(loaded),
      (err: unknown) => open && setError(messageOf(err)),
    );
    return () => {
      open = false;
    };
  }, [loadTeam]);

  const assign = async (role: string, profileId: string) => {
    try {
      await teamAssign(role, profileId);
      setError(null);
      setTeam((current) => {
        if (!current) return current;
        const assignments = { ...current.assignments };
        if (profileId) assignments[role] = profileId;
        else delete assignments[role];
        return { ...current, assignments };
      });
    } catch (err) {
      setError(messageOf(err));
    }
  };

  const chooseScale = async (value: string) => {
    setScale(value);
    try {
      await teamSetManualOverride(value === "auto" ? null : (value as ScaleOverride));
      setError(null);
    } catch (err) {
      setError(messageOf(err));
    }
  };

  const choices = roleChoices(profiles);
  return (
    <section className="settings-section" aria-label="Equipe Dinâmica">
      <h2 className="section-title">Configurações — Equipe Dinâmica (papéis)</h2>
      {error && <p className="chat-message settings-error">{error}</p>}
      {team && (
        <p className="chat-message">
          {team.roster.reforco_profile_id
            ? "Escala atual: Líder + reforço"
            : "Escala atual: Líder sozinho"}
        </p>
      )}
      {team &&
        team.roles.map((role) => (
          <RoleCard
            key={role.id}
            role={role}
            profiles={choices}
            value={team.assignments[role.id] ?? ""}
            onAssign={(id) => void assign(role.id, id)}
          />
        ))}
      <article className="toolbox-card" aria-label="Escala manual">
        <header className="toolbox-card-header">
          <i className="codicon codicon-radio-tower" aria-hidden="true" />
          <strong>Escala manual (usada quando não há GPU NVIDIA detectável)</strong>
        </header>
        <select
          className="autonomy-select"
          aria-label="Escala manual"
          value={scale}
          onChange={(e) => void chooseScale(e.target.value)}
        >
          {SCALES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
      </article>
      <article className="toolbox-card" aria-label="Auditoria independente (crítico)">
        <header className="toolbox-card-header">
          <i className="codicon codicon-verified" aria-hidden="true" />
          <strong>Auditoria independente (crítico)</strong>
        </header>
        <p className="toolbox-card-description">{CRITIC_TEXT}</p>
      </article>
    </section>
  );
}
