// Drives fake timers while real loopback I/O completes in between.

import { vi } from "vitest";

const turn = () => new Promise((resolve) => setImmediate(resolve));

/** Advances fake time in small steps until `check` holds (bounded). */
export async function advanceUntil(check: () => boolean, stepMs = 50, maxSteps = 4_000) {
  for (let step = 0; step < maxSteps; step++) {
    if (check()) return;
    await vi.advanceTimersByTimeAsync(stepMs);
    for (let i = 0; i < 5; i++) await turn();
  }
  throw new Error("condition not reached while advancing fake time");
}
