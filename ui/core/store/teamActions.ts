// The agent team's staffing: the package working mode, the roles and their
// profiles, the manual scale and the local hardware. Answers belong to the
// settings view that asked; a failure reaches it as the thrown error.

import type { TeamActions, TeamRole } from "./contract";
import type { StoreContext } from "./context";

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
