// The desktop host injects `__ZAVO_HOST__` into its own pages only; outside the
// host (a plain browser, the dev server in a browser) every call fails, and the
// callers fall back as their own code decides.

export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __ZAVO_HOST__?: HostBridge;
  }
}

export function isInsideHost(): boolean {
  return typeof window !== "undefined" && window.__ZAVO_HOST__ !== undefined;
}

export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__ZAVO_HOST__ : undefined;
  if (!bridge) throw new Error("Fora do aplicativo desktop");
  return (await bridge.invoke(command, args)) as T;
}
