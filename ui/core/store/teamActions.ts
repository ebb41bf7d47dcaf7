// The agent team's staffing: the package working mode, the roles and their
// profiles, the manual scale and the local hardware. Answers belong to the
// settings view that asked; a failure reaches it as the thrown error.

import type { StoreContext } from "./context";

export type WorkingMode = "normal" | "expert";

export interface TeamRole {
  id: string;
  label: string;
  always_resident: boolean;
  requires_ledger: boolean;
  vram_gb_required: number;
  context_budget_tokens: number;
}

export interface TeamRoster {
  reforco_profile_id?: string | null;
}

export interface TeamState {
  roles: TeamRole[];
  /** Role id to model profile id. */
  assignments: Record<string, string>;
  roster: TeamRoster;
}

export type ScaleOverride = "solo" | "reforco" | null;

export interface LocalHardware {
  gpu_detected: boolean;
  free_vram_gb: number;
}

export interface TeamActions {
  /** The account's working mode in package mode; null when none is chosen yet. */
  getWorkingMode(): Promise<WorkingMode | null>;
  /** Chooses the working mode, then reloads the service status and the balance. */
  setWorkingMode(modo: WorkingMode): Promise<void>;
  /** The roles first, then the roster (automatic scale) and the assignments together. */
  loadTeam(): Promise<TeamState>;
  /** An empty id takes the profile off the role; the service status follows. */
  teamAssign(role: string, modelProfileId: string): Promise<void>;
  teamSetManualOverride(value: ScaleOverride): Promise<void>;
  hardwareStatus(): Promise<LocalHardware>;
}

export function teamActions({ get, deps }: StoreContext): TeamActions {
  const api = deps.cloudApi;
  return {
    async getWorkingMode() {
      const { modo } = await api.getPacoteEquipe();
      return modo === "normal" || modo === "expert" ? modo : null;
    },
    async setWorkingMode(modo) {
      await api.setPacoteEquipe(modo);
      await Promise.all([get().refreshStatus(), get().refreshBalance()]);
    },
    async loadTeam() {
      const roles = (await api.teamRoles()) as TeamRole[];
      const [roster, assignments] = await Promise.all([
        api.teamRoster("auto"),
        api.teamAssignments(),
      ]);
      return { roles, assignments, roster };
    },
    async teamAssign(role, modelProfileId) {
      await api.teamAssign(role, modelProfileId);
      await get().refreshStatus();
    },
    async teamSetManualOverride(value) {
      await api.teamSetManualOverride(value);
    },
    hardwareStatus: () => api.hardwareStatus(),
  };
}
