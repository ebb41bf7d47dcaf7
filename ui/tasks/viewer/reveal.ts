// Shows a file or folder in the system's file manager through the host.
import { invoke } from "../../core/host/bridge";

export function revealInFolder(path: string): Promise<void> {
  return invoke<void>("revelar_na_pasta", { caminho: path });
}
