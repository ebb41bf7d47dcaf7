// Calls of the dialog plug-in, loaded lazily the first time one is needed.
import { invoke } from "./bridge";

export interface OpenDialogOptions {
  directory?: boolean;
  title?: string;
}

/** The chosen path, or null when the user cancels. */
export function openDialog(options: OpenDialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { options });
}
