// The closed set of task statuses: whether a task still works, its label and
// the colour of its status dot.

export type TaskStatus =
  | "pending"
  | "running"
  | "awaiting_confirmation"
  | "paused"
  | "background_job"
  | "awaiting_worker"
  | "done"
  | "error"
  | "cancelled"
  | "partial";

interface StatusInfo {
  busy: boolean;
  label: string;
  /** A CSS colour; `pending` uses the theme's description colour. */
  color: string;
}

const STATUSES: Record<TaskStatus, StatusInfo> = {
  pending: {
    busy: true,
    label: "Pendente — ainda não começou a rodar",
    color: "var(--description-foreground)",
  },
  running: { busy: true, label: "Em execução", color: "#f0ab00" },
  awaiting_confirmation: { busy: true, label: "Esperando sua aprovação", color: "#cca700" },
  paused: { busy: true, label: "Pausada", color: "#3794ff" },
  background_job: {
    busy: true,
    label: "Trabalho em segundo plano em andamento",
    color: "#4ec9b0",
  },
  awaiting_worker: {
    busy: true,
    label: "Aguardando o Zavo deste computador reconectar — continua sozinha",
    color: "#9cdcfe",
  },
  done: { busy: false, label: "Concluída", color: "#89d185" },
  error: { busy: false, label: "Terminou com erro", color: "#f14c4c" },
  cancelled: { busy: false, label: "Cancelada", color: "#b180d7" },
  partial: {
    busy: false,
    label: "Executada parcialmente — interrompida antes do fim, não é um erro",
    color: "#e2985c",
  },
};

export const TASK_STATUSES = Object.keys(STATUSES) as TaskStatus[];

function infoOf(status: string): StatusInfo {
  if (!Object.hasOwn(STATUSES, status)) {
    throw new Error(`TaskStatus não coberto por isTaskBusy/isTaskTerminal: ${status}`);
  }
  return STATUSES[status as TaskStatus];
}

export function isTaskBusy(status: string): boolean {
  return infoOf(status).busy;
}

export function isTaskTerminal(status: string): boolean {
  return !infoOf(status).busy;
}

export function taskStatusLabel(status: string): string {
  return infoOf(status).label;
}

export function taskStatusColor(status: string): string {
  return infoOf(status).color;
}

/** Like `isTaskBusy`, but an unknown status counts as not busy instead of raising. */
export function isKnownBusy(status: string | undefined): boolean {
  return (
    status !== undefined && Object.hasOwn(STATUSES, status) && STATUSES[status as TaskStatus].busy
  );
}
