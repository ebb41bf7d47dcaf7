// The switch between asking before risky actions and working on its own.

import { useAppStore } from "../../core/store";
import { activeTaskBusy } from "../conversation";

export const AUTONOMY_TITLES = {
  autonomous_log: "Autônomo: o Zavo executa sem perguntar e registra o que fez.",
  ask_on_irreversible: "Confirmar: o Zavo pergunta antes de ações arriscadas.",
} as const;

const NEXT_MESSAGE_NOTE = " Uma troca feita agora só vale a partir da próxima mensagem.";

export function AutonomyToggle() {
  const level = useAppStore((s) => s.scope?.autonomy_level ?? s.autonomy);
  const taskBusy = useAppStore(activeTaskBusy);
  const setAutonomy = useAppStore((s) => s.setAutonomy);
  const autonomous = level === "autonomous_log";
  const title = AUTONOMY_TITLES[autonomous ? "autonomous_log" : "ask_on_irreversible"];
  return (
    <label className="autonomy-toggle" title={taskBusy ? title + NEXT_MESSAGE_NOTE : title}>
      <button
        type="button"
        role="switch"
        aria-checked={autonomous}
        aria-label="Modo de trabalho: autônomo"
        className="switch"
        onClick={() => void setAutonomy(autonomous ? "ask_on_irreversible" : "autonomous_log")}
      >
        <span className="switch-knob" />
      </button>
      <span className="autonomy-word" data-level={level}>
        {autonomous ? "Autônomo" : "Confirmar"}
      </span>
    </label>
  );
}
