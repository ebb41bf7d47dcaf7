// Reads a committed fixture file for the reader tests.
import { readFileSync } from "node:fs";
import { join } from "node:path";

export function fixture(name: string): Uint8Array {
  return new Uint8Array(readFileSync(join(import.meta.dirname, "fixtures", name)));
}
