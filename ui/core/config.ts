// Addresses of the two services. The cloud address is chosen at build time
// (VITE_ZAVO_CLOUD_BASE_URL); the worker always listens on loopback port 8765,
// overridable only so that tests can point the client at a throw-away server.

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

export const cloudBaseUrl: string = withoutTrailingSlash(
  import.meta.env.VITE_ZAVO_CLOUD_BASE_URL || "http://127.0.0.1:8710",
);

export const workerBaseUrl: string = withoutTrailingSlash(
  import.meta.env.VITE_ZAVO_WORKER_BASE_URL || "http://127.0.0.1:8765",
);

export const workerSocketBase: string = workerBaseUrl.replace(/^http/, "ws");

/** A JSON request of either client is aborted after this long. */
export const REQUEST_TIMEOUT_MS = 180_000;
