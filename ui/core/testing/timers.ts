// Drives fake timers while real loopback I/O completes in between. Fake time
// moves only while no request is on its way, so that the time a request
// spends on the network never counts as time the code waited.

import { vi } from "vitest";

const turn = () => new Promise((resolve) => setImmediate(resolve));

let inFlight = 0;
let tracking = false;

/** Counts requests from their start until their body has been read (or they failed). */
export function trackRequests(): void {
  if (tracking) return;
  tracking = true;
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", async (...args: Parameters<typeof fetch>) => {
    inFlight++;
    let response: Response;
    try {
      response = await realFetch(...args);
    } catch (err) {
      inFlight--;
      throw err;
    }
    let settled = false;
    const done = () => {
      if (!settled) {
        settled = true;
        inFlight--;
      }
    };
    for (const method of ["json", "text", "blob", "arrayBuffer"] as const) {
      const read = response[method].bind(response) as () => Promise<unknown>;
      (response as unknown as Record<string, unknown>)[method] = () => read().finally(done);
    }
    return response;
  });
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await turn();
}

/** Advances fake time in small steps, never while a request is open, until `check` holds. */
export async function advanceUntil(check: () => boolean, stepMs = 50, maxSteps = 4_000) {
  let waits = 0;
  for (let step = 0; step < maxSteps && waits < 200_000;) {
    await settle();
    if (check()) return;
    if (inFlight > 0) {
      waits++;
      continue;
    }
    await vi.advanceTimersByTimeAsync(stepMs);
    step++;
  }
  throw new Error("condition not reached while advancing fake time");
}
