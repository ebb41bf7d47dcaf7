// The "Proteção" control of the agent panel's control row: the computer's
// switch, the folder's level, and a pop-over with the glossary and the name
// model. Shown only in channel mode, when the local worker protects the text.

import { useCallback, useEffect, useRef, useState } from "react";
import type { NameModelState, ProtectionLevel, ProtectionState } from "../../core/api";
import { useAppStore, type DownloadProgress, type LoadedProtection } from "../../core/store";
import { useCloseOnOutsidePress } from "../../core/workbench/useCloseOnOutsidePress";
import { LEVELS, offeredLevels, progressText } from "./levels";
import "./protection.css";

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

const NONE: LoadedProtection = { estado: "nenhum" };

interface ActiveProps {
  /** Raised by every load, which brings the level and glossary as stored. */
  generation: number;
  pasta: string;
  protecao: ProtectionState;
  glossarioInicial: string;
  modelo: NameModelState;
  reload: () => Promise<void>;
}

function ActiveControl({
  generation,
  pasta,
  protecao,
  glossarioInicial,
  modelo,
  reload,
}: ActiveProps) {
  const definirNivel = useAppStore((s) => s.setProtectionLevel);
  const saveGlossary = useAppStore((s) => s.saveGlossary);
  const baixarModelo = useAppStore((s) => s.downloadNameModel);
  const ligar = useAppStore((s) => s.switchProtection);
  const [nivel, setNivel] = useState<ProtectionLevel>(protecao.nivel);
  const [open, setOpen] = useState(false);
  const [glossario, setGlossario] = useState(glossarioInicial);
  const [mensagem, setMensagem] = useState<string | null>(null);
  const [mudandoNivel, setMudandoNivel] = useState(false);
  const [salvando, setSalvando] = useState(false);
  const [baixando, setBaixando] = useState(false);
  const [progresso, setProgresso] = useState<DownloadProgress | null>(null);
  const [desligando, setDesligando] = useState(false);
  const [loadSeen, setLoadSeen] = useState(generation);
  if (loadSeen !== generation) {
    setLoadSeen(generation);
    setNivel(protecao.nivel);
    setGlossario(glossarioInicial);
  }
  const box = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(box, open, setOpen);

  useEffect(() => {
    if (!open) return;
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("keydown", closeOnEscape);
    return () => document.removeEventListener("keydown", closeOnEscape);
  }, [open]);

  const level = LEVELS[nivel];
  const off = nivel === "desligada";
  const modelMissing = !off && !modelo.disponivel;

  const chooseLevel = async (next: ProtectionLevel) => {
    setMudandoNivel(true);
    try {
      await definirNivel(pasta, next);
      setNivel(next);
      setMensagem(null);
    } catch (err) {
      setMensagem(messageOf(err));
      setOpen(true);
    } finally {
      setMudandoNivel(false);
    }
  };

  const save = async () => {
    setSalvando(true);
    try {
      const saved = await saveGlossary(pasta, glossario);
      setGlossario(saved.nomes.join("\n"));
      setMensagem(saved.mensagem);
    } catch (err) {
      setMensagem(messageOf(err));
    } finally {
      setSalvando(false);
    }
  };

  const download = async () => {
    setBaixando(true);
    setProgresso(null);
    setMensagem("Baixando o modelo de nomes…");
    try {
      setMensagem(await baixarModelo(setProgresso));
      await reload();
    } catch (err) {
      setMensagem(messageOf(err));
    } finally {
      setBaixando(false);
      setProgresso(null);
    }
  };

  const switchOff = async () => {
    setDesligando(true);
    try {
      await ligar(false);
      setOpen(false);
      await reload();
    } catch (err) {
      setMensagem(messageOf(err));
    } finally {
      setDesligando(false);
    }
  };

  return (
    <div className="protecao-dados" ref={box}>
      <label className="protecao-seletor" title={`${level.label}: ${level.description}`}>
        <i
          className={`codicon codicon-shield protecao-icone ${off ? "alerta" : "on"}`}
          aria-hidden="true"
        />
        <span className="protecao-titulo">Proteção</span>
        <select
          className="protecao-select"
          aria-label="Nível de proteção de dados"
          value={nivel}
          disabled={mudandoNivel}
          onChange={(event) => void chooseLevel(event.target.value as ProtectionLevel)}
        >
          {offeredLevels(protecao.niveis).map((value) => (
            <option key={value} value={value}>
              {LEVELS[value].label}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className={modelMissing ? "protecao-ajustes aviso" : "protecao-ajustes"}
        aria-label="Ajustes da proteção de dados"
        aria-expanded={open}
        title={
          modelMissing
            ? "Glossário de nomes e modelo de nomes (modelo não instalado)"
            : "Glossário de nomes e modelo de nomes"
        }
        onClick={() => setOpen(!open)}
      >
        <i className="codicon codicon-settings-gear" aria-hidden="true" />
      </button>
      {open && (
        <div className="protecao-popover" role="dialog" aria-label="Proteção de dados">
          <p className="protecao-ajuda">
            <strong>{level.label}.</strong> {level.description}
          </p>
          <label className="protecao-campo">
            Glossário de nomes (um por linha: pacientes, clientes, familiares)
            <textarea
              rows={5}
              value={glossario}
              onChange={(event) => setGlossario(event.target.value)}
            />
          </label>
          <button type="button" className="btn" disabled={salvando} onClick={() => void save()}>
            {salvando ? "Salvando…" : "Salvar glossário"}
          </button>
          {modelMissing && (
            <div className="protecao-modelo">
              <p>Sem o modelo de nomes, só valem os rótulos e o glossário.</p>
              <button
                type="button"
                className="btn secondary"
                disabled={baixando}
                onClick={() => void download()}
              >
                Baixar modelo de nomes (~{Math.round(modelo.tamanho_aproximado_mb)} MB)
              </button>
              {baixando && progresso && (
                <div className="protecao-progresso">
                  <progress
                    aria-label="Progresso do download do modelo de nomes"
                    value={progresso.total > 0 ? progresso.recebidos : undefined}
                    max={progresso.total > 0 ? progresso.total : undefined}
                  />
                  <span>{progressText(progresso.recebidos, progresso.total)}</span>
                </div>
              )}
            </div>
          )}
          {mensagem && (
            <p className="protecao-msg" role="status">
              {mensagem}
            </p>
          )}
          <button
            type="button"
            className="btn protecao-desligar"
            disabled={desligando}
            onClick={() => void switchOff()}
          >
            Desligar proteção neste computador
          </button>
        </div>
      )}
    </div>
  );
}

function StateButton({
  text,
  busyText,
  title,
  onClick,
}: {
  text: string;
  busyText: string;
  title: string;
  onClick: () => Promise<void>;
}) {
  const [busy, setBusy] = useState(false);
  const [mensagem, setMensagem] = useState<string | null>(null);
  const click = async () => {
    setBusy(true);
    setMensagem(null);
    try {
      await onClick();
    } catch (err) {
      setMensagem(messageOf(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="protecao-dados">
      <button
        type="button"
        className="protecao-estado alerta protecao-estado-clicavel"
        title={title}
        disabled={busy}
        onClick={() => void click()}
      >
        <i className="codicon codicon-shield" aria-hidden="true" /> {busy ? busyText : text}
      </button>
      {mensagem && (
        <div className="protecao-msg protecao-msg-flutuante" role="alert">
          {mensagem}
        </div>
      )}
    </div>
  );
}

export function ProtectionControl() {
  const pasta = useAppStore((s) => s.scope?.root_path || null);
  const foldersSent = useAppStore((s) => s.workerFoldersSent);
  const carregar = useAppStore((s) => s.loadProtection);
  const ligar = useAppStore((s) => s.switchProtection);
  const [loaded, setLoaded] = useState<{ pasta: string; result: LoadedProtection } | null>(null);
  const [generation, setGeneration] = useState(0);

  const reload = useCallback(async () => {
    if (!pasta) return;
    const result = await carregar(pasta);
    setLoaded({ pasta, result });
    setGeneration((n) => n + 1);
  }, [pasta, carregar]);

  // On mount, for each folder, and once the worker holds the folder (the
  // channel may come up after the control).
  useEffect(() => {
    if (!pasta) return;
    void carregar(pasta).then((result) => {
      setLoaded({ pasta, result });
      setGeneration((n) => n + 1);
    });
  }, [pasta, carregar, foldersSent]);

  const state = loaded && loaded.pasta === pasta ? loaded.result : NONE;
  switch (state.estado) {
    case "nenhum":
      return null;
    case "desligada-no-worker":
      return (
        <StateButton
          key={generation}
          text="Proteção: desligada — clique para ligar"
          busyText="Ligando…"
          title="A proteção de dados está desligada. Clique para ligar — você escolhe o nível (Padrão/Rigoroso) a seguir, por pasta."
          onClick={async () => {
            await ligar(true);
            await reload();
          }}
        />
      );
    case "indisponivel":
      return (
        <StateButton
          key={generation}
          text="Proteção: indisponível — clique para verificar de novo"
          busyText="Verificando…"
          title={`Não foi possível confirmar a proteção de dados: ${state.motivo}. Trate como desprotegido. Clique para verificar de novo.`}
          onClick={reload}
        />
      );
    case "ativa":
      return (
        <ActiveControl
          key={loaded!.pasta}
          generation={generation}
          pasta={loaded!.pasta}
          protecao={state.protecao}
          glossarioInicial={state.glossario}
          modelo={state.modelo}
          reload={reload}
        />
      );
  }
}
