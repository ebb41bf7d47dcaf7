// The procedures side bar: the saved scripts, each to use, edit or delete,
// and the form for a new one. Only one form is open at a time.

import { useEffect, useState } from "react";
import { useAppStore } from "../../core/store";
import { scriptPreview } from "./catalogue";
import { ProcedureForm } from "./ProcedureForm";
import "./modules.css";

const NEW = "__novo__";
const DELETE_QUESTION = "Apagar este procedimento? Tarefas já criadas com ele não são afetadas.";

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function ProceduresView() {
  const procedures = useAppStore((s) => s.procedures);
  const refreshProcedures = useAppStore((s) => s.refreshProcedures);
  const saveProcedure = useAppStore((s) => s.saveProcedure);
  const deleteProcedure = useAppStore((s) => s.deleteProcedure);
  const runProcedure = useAppStore((s) => s.runProcedure);
  const [editing, setEditing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void refreshProcedures();
  }, [refreshProcedures]);

  const attempt = async (action: () => Promise<void>) => {
    try {
      await action();
      setError(null);
    } catch (err) {
      setError(messageOf(err));
      throw err;
    }
  };

  const save = (id: string | null) => async (name: string, roteiro: string) => {
    await attempt(() => saveProcedure(name, roteiro, id));
    setEditing(null);
  };

  const remove = (id: string) => {
    if (!window.confirm(DELETE_QUESTION)) return;
    void attempt(() => deleteProcedure(id)).catch(() => undefined);
  };

  return (
    <section className="toolbox modules-view" aria-label="Procedimentos">
      <h3 className="section-title">Procedimentos</h3>
      <p className="modules-intro">
        Um fluxo de trabalho fixo e repetitivo — a técnica não muda, só o conteúdo a cada execução.
        Gerado normalmente pelo próprio Zavo ("Salvar como Procedimento", ao concluir uma tarefa no
        painel do Zavo). Para começar uma tarefa a partir de um procedimento salvo, use o Toolbox.
      </p>
      {error && (
        <p className="modules-error" role="alert">
          {error}
        </p>
      )}
      {editing === NEW ? (
        <div className="toolbox-card">
          <ProcedureForm name="" roteiro="" onSave={save(null)} onCancel={() => setEditing(null)} />
        </div>
      ) : (
        <button type="button" className="btn procedure-new" onClick={() => setEditing(NEW)}>
          <i className="codicon codicon-add" aria-hidden="true" />
          Novo procedimento
        </button>
      )}
      {procedures.length === 0 && editing !== NEW && (
        <p className="empty-state">Nenhum procedimento salvo ainda.</p>
      )}
      {procedures.map((p) => (
        <article key={p.id} className="toolbox-card" aria-label={p.name}>
          {editing === p.id ? (
            <ProcedureForm
              name={p.name}
              roteiro={p.roteiro_md}
              onSave={save(p.id)}
              onCancel={() => setEditing(null)}
            />
          ) : (
            <>
              <header className="toolbox-card-header">
                <i className="codicon codicon-checklist" aria-hidden="true" />
                <span className="module-title">{p.name}</span>
              </header>
              <p className="procedure-preview">{scriptPreview(p.roteiro_md)}</p>
              <div className="procedure-actions">
                <button
                  type="button"
                  className="btn"
                  title="Inicia uma tarefa nova com este roteiro"
                  onClick={() => void attempt(() => runProcedure(p)).catch(() => undefined)}
                >
                  <i className="codicon codicon-play" aria-hidden="true" />
                  Usar
                </button>
                <button type="button" className="btn secondary" onClick={() => setEditing(p.id)}>
                  Editar
                </button>
                <button type="button" className="btn destrutivo" onClick={() => remove(p.id)}>
                  Apagar
                </button>
              </div>
            </>
          )}
        </article>
      ))}
    </section>
  );
}
