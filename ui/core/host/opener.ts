// Calls of the external-open plug-in, loaded lazily the first time one is needed.
import { invoke } from "./bridge";

export function openUrl(path: string): Promise<void> {
  return invoke<void>("plugin:opener|open", { path });
}
