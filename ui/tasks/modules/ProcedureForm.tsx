// The name and script of a procedure, as created, edited or captured.

import { useState } from "react";

export interface ProcedureFormProps {
  name: string;
  roteiro: string;
  onSave: (name: string, roteiro: string) => Promise<void>;
  onCancel: () => void;
}

export function ProcedureForm({ name, roteiro, onSave, onCancel }: ProcedureFormProps) {
  const [nome, setNome] = useState(name);
  const [script, setScript] = useState(roteiro);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    try {
      await onSave(nome, script);
    } catch {
      // the caller shows why; the form keeps what was typed
    } finally {
      setSaving(false);
    }
  };
  return (
    <form
      className="procedure-form"
      aria-label="Procedimento"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <input
        className="chat-input"
        placeholder="Nome do procedimento"
        aria-label="Nome do procedimento"
        autoFocus
        value={nome}
        onChange={(event) => setNome(event.target.value)}
      />
      <textarea
        className="chat-input procedure-script"
        rows={10}
        placeholder="Roteiro (Markdown)"
        aria-label="Roteiro (Markdown)"
        value={script}
        onChange={(event) => setScript(event.target.value)}
      />
      <div className="procedure-actions">
        <button type="submit" className="btn" disabled={nome.trim() === "" || saving}>
          Salvar
        </button>
        <button type="button" className="btn secondary" onClick={onCancel}>
          Cancelar
        </button>
      </div>
    </form>
  );
}
