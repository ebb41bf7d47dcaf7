/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ZAVO_CLOUD_BASE_URL?: string;
  readonly VITE_ZAVO_WORKER_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
