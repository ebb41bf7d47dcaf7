// Optional components of the local worker: scanned-document reading and the
// advanced-calculation component.

import type { StoreContext } from "./context";

export interface DependencyStatus {
  tesseract: boolean;
  python: boolean;
}

export interface ComponentActions {
  dependencyStatus(): Promise<DependencyStatus>;
  /** The worker's `acao`: "instalado", "nenhuma", or another value for a failure. */
  installTesseract(): Promise<string>;
}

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
