// Saved procedures: creating, editing, deleting and running one. Names are
// stored trimmed; the list is reloaded after every change.

import type { ProcedureActions } from "./contract";
import type { StoreContext } from "./context";

export const RUN_PROCEDURE_PREFIX = "Executar procedimento: ";

export function procedureActions({ get, deps }: StoreContext): ProcedureActions {
  const api = deps.cloudApi;
  return {
    async saveProcedure(name, roteiro, id) {
      const trimmed = name.trim();
      if (trimmed === "") throw new Error("Dê um nome ao procedimento.");
      if (id) await api.updateProcedure(id, { name: trimmed, roteiro_md: roteiro });
      else await api.createProcedure(trimmed, roteiro);
      await get().refreshProcedures();
    },

    async deleteProcedure(id) {
      await api.deleteProcedure(id);
      await get().refreshProcedures();
    },

    runProcedure: (procedure) =>
      get().sendMessage(RUN_PROCEDURE_PREFIX + procedure.name, null, procedure.id),
  };
}
