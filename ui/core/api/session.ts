// Module state shared by the clients: the bearer token and the channel-mode
// pair. Requests read both when they start.

import { readStorage } from "../storage";

let sessionToken: string | null = readStorage("zavo:token");
let channelActive = false;
let channelRoot: string | null = null;

export function setSessionToken(token: string | null): void {
  sessionToken = token;
}

export function getSessionToken(): string | null {
  return sessionToken;
}

/** Written only by the channel bootstrap. */
export function setChannelMode(active: boolean, root: string | null): void {
  channelActive = active;
  channelRoot = root;
}

export function isChannelActive(): boolean {
  return channelActive;
}

export function channelRootFolder(): string | null {
  return channelRoot;
}
