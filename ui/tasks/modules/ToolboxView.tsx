// The toolbox side bar: saved procedures to run, then one card per module
// with its switch and, while it is on, its ready-made requests. The switches
// start from the catalogue each time the view is built; they are never stored.

import { useEffect, useState } from "react";
import { useAppStore } from "../../core/store";
import { initialSwitches, MODULES } from "./catalogue";
import "./modules.css";

function SavedProcedures() {
  const procedures = useAppStore((s) => s.procedures);
  const runProcedure = useAppStore((s) => s.runProcedure);
  if (procedures.length === 0) return null;
  return (
    <>
      <h3 className="section-title">Procedimentos salvos</h3>
      <ul className="module-list">
        {procedures.map((p) => (
          <li key={p.id}>
            <button
              type="button"
              className="module-item"
              title={p.roteiro_md}
              // a failed run shows in the agent panel; nothing to add here
              onClick={() => void runProcedure(p).catch(() => undefined)}
            >
              <i className="codicon codicon-checklist" aria-hidden="true" />
              <span>{p.name}</span>
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

export function ToolboxView() {
  const refreshProcedures = useAppStore((s) => s.refreshProcedures);
  const requestComposerDraft = useAppStore((s) => s.requestComposerDraft);
  const [switches, setSwitches] = useState(initialSwitches);

  useEffect(() => {
    void refreshProcedures();
  }, [refreshProcedures]);

  return (
    <section className="toolbox modules-view" aria-label="Toolbox">
      <SavedProcedures />
      <h3 className="section-title">Toolbox — módulos ativáveis</h3>
      {MODULES.map((module) => {
        const on = switches[module.id];
        return (
          <article key={module.id} className="toolbox-card" aria-label={module.title}>
            <header className="toolbox-card-header">
              <i className={`codicon codicon-${module.icon}`} aria-hidden="true" />
              <span className="module-title">{module.title}</span>
              <button
                type="button"
                role="switch"
                aria-checked={on}
                aria-label={`Ativar ${module.title}`}
                className={on ? "module-switch on" : "module-switch"}
                onClick={() => setSwitches((s) => ({ ...s, [module.id]: !s[module.id] }))}
              >
                <span className="module-switch-knob" />
              </button>
            </header>
            <p className="toolbox-card-description">{module.description}</p>
            {on && (
              <ul className="module-list">
                {module.templates.map((t) => (
                  <li key={t.label}>
                    <button
                      type="button"
                      className="module-item"
                      title={t.text}
                      onClick={() => requestComposerDraft(t.text, module.id)}
                    >
                      <i className="codicon codicon-sparkle" aria-hidden="true" />
                      <span>{t.label}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </article>
        );
      })}
    </section>
  );
}
