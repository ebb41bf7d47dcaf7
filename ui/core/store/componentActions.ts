// Optional components of the local worker: scanned-document reading and the
// advanced-calculation component.

import type { ComponentActions } from "./contract";
import type { StoreContext } from "./context";

export function componentActions({ deps }: StoreContext): ComponentActions {
  const api = deps.workerApi;
  return {
    async dependencyStatus() {
      const { tesseract, python } = await api.dependenciasStatus();
      return { tesseract: tesseract === true, python: python === true };
    },
    async installTesseract() {
      const { acao } = await api.instalarTesseract();
      return String(acao ?? "");
    },
  };
}
