// Optional components of the local worker: scanned-document reading, which
// the user may install from here, and the advanced-calculation component.

import { useCallback, useEffect, useState } from "react";
import { useAppStore, type DependencyStatus } from "../../core/store";

const NOT_AVAILABLE = "Esta instalação automática não está disponível nesta versão do Zavo.";
const NOT_INSTALLED =
  "Não foi possível instalar agora. Isso não impede o uso do Zavo — documentos escaneados continuam sendo lidos, só que por um método alternativo, um pouco mais lento.";

export function ComponentsSection() {
  const dependencyStatus = useAppStore((s) => s.dependencyStatus);
  const installTesseract = useAppStore((s) => s.installTesseract);
  const [status, setStatus] = useState<DependencyStatus | null>(null);
  const [installing, setInstalling] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  // a failed check hides the whole section, so it keeps no error of its own
  const check = useCallback(
    () =>
      dependencyStatus().then(
        (found) => setStatus(found),
        () => setStatus(null),
      ),
    [dependencyStatus],
  );

  useEffect(() => {
    void check();
  }, [check]);

  const install = async () => {
    setInstalling(true);
    setInfo("Instalando — pode levar alguns segundos…");
    setError(null);
    try {
      const acao = await installTesseract();
      if (acao === "instalado") {
        setInfo("Pronto — a leitura de documentos escaneados já está disponível.");
      } else {
        setInfo(null);
        setError(acao === "nenhuma" ? NOT_AVAILABLE : NOT_INSTALLED);
      }
      await check();
    } catch (err) {
      setInfo(null);
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setInstalling(false);
    }
  };

  if (!status) return null;
  return (
    <section className="settings-section" aria-label="Componentes do sistema">
      <h2 className="section-title">Componentes do sistema</h2>
      <div className="toolbox-card">
        {status.tesseract ? (
          <p className="chat-message">Leitura de documentos escaneados: disponível.</p>
        ) : (
          <>
            <p className="chat-message">
              Leitura de documentos escaneados: ainda não instalada neste computador. Sem ela, o
              Zavo continua funcionando, só que de um jeito mais lento para esse tipo de documento.
            </p>
            <div className="diff-actions">
              <button
                type="button"
                className="btn"
                disabled={installing}
                onClick={() => void install()}
              >
                {installing ? "Instalando…" : "Instalar agora"}
              </button>
            </div>
          </>
        )}
        {info && (
          <p className={`chat-message${installing ? "" : " settings-ok"}`} role="status">
            {info}
          </p>
        )}
        {error && <p className="chat-message settings-error">{error}</p>}
        {!status.python && (
          <p className="chat-message settings-warning">
            Um componente de cálculos avançados está em configuração automática — se isto persistir,
            tente reiniciar o aplicativo.
          </p>
        )}
      </div>
    </section>
  );
}
