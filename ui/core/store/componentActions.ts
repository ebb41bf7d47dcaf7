// Optional components of the local worker: scanned-document reading and the
// advanced-calculation component.

import type { StoreContext } from "./context";

export interface DependencyStatus {
  tesseract: boolean;
  python: boolean;
}

export interface ComponentActions {
  dependenciasStatus(): Promise<DependencyStatus>;
  /** The worker's `acao`: "instalado", "nenhuma", or another value for a failure. */
  instalarTesseract(): Promise<string>;
}

export function componentActions({ deps }: StoreContext): ComponentActions {
  const api = deps.workerApi;
  return {
    async dependenciasStatus() {
      const { tesseract, python } = await api.dependenciasStatus();
      return { tesseract: tesseract === true, python: python === true };
    },
    async instalarTesseract() {
      const { acao } = await api.instalarTesseract();
      return String(acao ?? "");
    },
  };
}
