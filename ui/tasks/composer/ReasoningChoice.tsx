// How much the model reasons in a new task, when the account's model lets the
// interface choose.

import { useAppStore } from "../../core/store";

const CHOICES: { value: boolean | null; label: string; title: string }[] = [
  {
    value: null,
    label: "Padrão",
    title: "Usa o ajuste de raciocínio configurado no perfil de modelo",
  },
  {
    value: false,
    label: "Mais rápido",
    title: "Responde sem raciocinar — medido: ~3s contra ~13s numa pergunta técnica",
  },
  {
    value: true,
    label: "Mais cuidadoso",
    title: "Raciocina antes de responder — mais lento e mais caro em tokens de saída",
  },
];

export function ReasoningChoice() {
  const supported = useAppStore((s) => s.status?.supports_reasoning_control === true);
  const choice = useAppStore((s) => s.reasoningChoice);
  const setReasoningChoice = useAppStore((s) => s.setReasoningChoice);
  if (!supported) return null;
  return (
    <div className="reasoning-choice" role="group" aria-label="Raciocínio do modelo">
      {CHOICES.map(({ value, label, title }) => (
        <button
          key={label}
          type="button"
          className={choice === value ? "active" : undefined}
          aria-pressed={choice === value}
          title={title}
          onClick={() => setReasoningChoice(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
