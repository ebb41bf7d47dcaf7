// The analysis mode's conversation with the cloud service. The view keeps the
// conversation itself; these actions only carry its requests.

import type { AnalysisActions } from "./contract";
import type { StoreContext } from "./context";

export function analysisActions({ deps }: StoreContext): AnalysisActions {
  // looked up at each call, so that a test's stand-in for one request applies
  const api = () => deps.analysisApi;
  return {
    openAnalysis: () => api().ver(),
    sendAnalysisMessage: (message, onChunk, signal) => api().enviar(message, onChunk, signal),
    async startNewAnalysis() {
      await api().nova();
    },
    searchAnalysisHistory: (query) => api().historico(query),
    readAnalysisHistory: (id) => api().lerHistorico(id),
    async deleteAnalysisHistory(id) {
      await api().apagarHistorico(id);
    },
  };
}
