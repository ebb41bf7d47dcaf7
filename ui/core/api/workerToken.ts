// The secret the local worker demands of every request and socket. The
// desktop program makes it at each start and gives it to its own page through
// the bridge; outside the program (the browser run of `make run`), the script
// that started the worker puts it in the page address's fragment, which never
// reaches a server and is taken out of the address at once. The tab keeps it
// in session storage for its reloads, never in local storage.

import { invoke, isInsideHost } from "../host/bridge";

const FRAGMENT_NAME = "zavo-worker-token";
const STORAGE_KEY = "zavo:worker-token";
export const TERMINAL_PROTOCOL = "zavo-terminal";
const TOKEN_PROTOCOL_PREFIX = "zavo-token.";

let known: string | null = null;
let asking: Promise<string | null> | null = null;

function readSession(): string | null {
  try {
    return globalThis.sessionStorage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function keepSession(token: string): void {
  try {
    globalThis.sessionStorage?.setItem(STORAGE_KEY, token);
  } catch {
    // storage unavailable: a reload then needs the address again
  }
}

/** Takes the secret out of the address (`#zavo-worker-token=…`), if it is there. */
function takeFromFragment(): string | null {
  if (typeof window === "undefined" || !window.location) return null;
  const fragment = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  const token = fragment.get(FRAGMENT_NAME);
  if (!token) return null;
  fragment.delete(FRAGMENT_NAME);
  const rest = fragment.toString();
  try {
    window.history?.replaceState(
      window.history.state,
      "",
      window.location.pathname + window.location.search + (rest ? `#${rest}` : ""),
    );
  } catch {
    // the address stays as it was; the secret still works
  }
  keepSession(token);
  return token;
}

// At load, before anything else can read or route the address.
known = isInsideHost() ? null : (takeFromFragment() ?? readSession());

async function askHost(): Promise<string | null> {
  try {
    const token = await invoke<unknown>("plugin:worker|token");
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return null;
  }
}

/**
 * The secret, asking the host once; a failed question is asked again by the
 * next request. Null outside the host when no script passed one.
 */
export async function workerToken(): Promise<string | null> {
  if (known !== null || !isInsideHost()) return known;
  asking ??= askHost().finally(() => (asking = null));
  const token = await asking;
  if (token !== null) known = token;
  return token;
}

/** The header every worker request carries (none while no secret is known). */
export async function workerAuthHeaders(): Promise<Record<string, string>> {
  const token = await workerToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

/**
 * A browser cannot set headers on a WebSocket: the secret is offered as a
 * subprotocol beside the terminal's own, which the worker chooses.
 */
export function terminalSocketProtocols(): string[] {
  return known ? [TERMINAL_PROTOCOL, TOKEN_PROTOCOL_PREFIX + known] : [TERMINAL_PROTOCOL];
}
