// The new-folder dialog: a name, and a check box that moves the work folder
// to the new folder once it exists.

import { useRef, useState } from "react";
import { useDialogFocus } from "../../core/workbench/useDialogFocus";

export const MKDIR_FAILED = "Não foi possível criar a pasta.";

export function NewFolderDialog({
  parent,
  onCreate,
  onClose,
}: {
  parent: string;
  onCreate: (name: string, moveScope: boolean) => Promise<void>;
  onClose: () => void;
}) {
  const [name, setName] = useState("");
  const [moveScope, setMoveScope] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, onClose);

  const create = async () => {
    if (name.trim() === "") return;
    try {
      await onCreate(name.trim(), moveScope);
    } catch (err) {
      setError((err instanceof Error && err.message) || MKDIR_FAILED);
    }
  };

  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div
        ref={box}
        tabIndex={-1}
        className="modal new-folder"
        role="dialog"
        aria-modal="true"
        aria-label="Nova pasta"
        onClick={(e) => e.stopPropagation()}
      >
        <h3>Nova pasta</h3>
        <p className="new-folder-parent">Será criada em: {parent}</p>
        <input
          type="text"
          placeholder="Nome da pasta"
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void create();
          }}
        />
        <label>
          <input
            type="checkbox"
            checked={moveScope}
            onChange={(e) => setMoveScope(e.target.checked)}
          />{" "}
          Trabalhar nesta pasta (troca o escopo para ela)
        </label>
        {error && <p className="new-folder-error">{error}</p>}
        <div className="modal-buttons">
          <button type="button" disabled={name.trim() === ""} onClick={() => void create()}>
            Criar
          </button>
          <button type="button" onClick={onClose}>
            Cancelar
          </button>
        </div>
      </div>
    </div>
  );
}
