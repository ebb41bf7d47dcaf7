// The settings side bar in package mode: the service brings model and key,
// so the user only picks the team's working mode.

import { useEffect, useState } from "react";
import { useAppStore, type WorkingMode } from "../../core/store";
import "../profiles/profiles.css";
import "../settings.css";

const MODES: {
  modo: WorkingMode;
  title: string;
  description: string;
  detail: string;
  icon: string;
}[] = [
  {
    modo: "normal",
    title: "Normal",
    description: "Para o uso do dia a dia: rápido e econômico.",
    detail: "Equipe de trabalho com crítico independente",
    icon: "circuit-board",
  },
  {
    modo: "expert",
    title: "Expert",
    description: "Tarefas sensíveis, onde vale gastar mais crédito por mais capacidade.",
    detail: "Equipe de trabalho com versões mais potentes e crítico independente",
    icon: "rocket",
  },
];

type Current = WorkingMode | null | "carregando";

export function PackageView() {
  const getWorkingMode = useAppStore((s) => s.getWorkingMode);
  const setWorkingMode = useAppStore((s) => s.setWorkingMode);
  const [current, setCurrent] = useState<Current>("carregando");
  const [applying, setApplying] = useState<WorkingMode | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    getWorkingMode().then(
      (modo) => open && setCurrent(modo),
      () => open && setCurrent(null),
    );
    return () => {
      open = false;
    };
  }, [getWorkingMode]);

  const apply = async (modo: WorkingMode) => {
    setError(null);
    setApplying(modo);
    try {
      await setWorkingMode(modo);
      setCurrent(modo);
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setApplying(null);
    }
  };

  const locked = current === "carregando" || applying !== null;
  return (
    <section className="toolbox" aria-label="Configurações">
      <h2 className="section-title">Configurações — equipe</h2>
      <p className="chat-message">
        O Zavo já vem com modelo e chave prontos — escolha só o modo de trabalho.
      </p>
      {error && <p className="chat-message settings-error">{error}</p>}
      {MODES.map(({ modo, title, description, detail, icon }) => {
        const inUse = current === modo;
        return (
          <article
            key={modo}
            className={`toolbox-card${inUse ? " in-use" : ""}`}
            aria-label={title}
          >
            <header className="toolbox-card-header">
              <i className={`codicon codicon-${icon}`} aria-hidden="true" />
              <strong>
                {title}
                {inUse && " — em uso"}
              </strong>
            </header>
            <p className="toolbox-card-description">{description}</p>
            <p className="settings-detail">{detail}</p>
            <div className="toolbox-template">
              <button
                type="button"
                className={`btn${inUse ? " secondary" : ""}`}
                disabled={locked || inUse}
                onClick={() => void apply(modo)}
              >
                {applying === modo ? "Aplicando…" : inUse ? "Modo atual" : `Usar ${title}`}
              </button>
            </div>
          </article>
        );
      })}
    </section>
  );
}
