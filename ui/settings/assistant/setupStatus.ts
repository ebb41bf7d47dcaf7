// The set-up status record as the service reports it, with the defaults the
// panel starts from, and how each state and figure reads on screen.

export interface SetupLogLine {
  ts: string;
  nivel: string;
  texto: string;
}

export interface SetupStatus {
  enabled: boolean;
  status: string;
  bytes_downloaded: number;
  bytes_total: number;
  error: string | null;
  error_hint: string | null;
  passo: number;
  passo_total: number;
  passo_label: string;
  arquivo_label: string;
  log: SetupLogLine[];
}

export const INITIAL_STATUS: SetupStatus = {
  enabled: true,
  status: "not_started",
  bytes_downloaded: 0,
  bytes_total: 0,
  error: null,
  error_hint: null,
  passo: 0,
  passo_total: 8,
  passo_label: "",
  arquivo_label: "",
  log: [],
};

const num = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const textOrNull = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

export function readStatus(record: Record<string, unknown>): SetupStatus {
  const d = INITIAL_STATUS;
  const log = Array.isArray(record.log) ? record.log : [];
  return {
    enabled: typeof record.enabled === "boolean" ? record.enabled : d.enabled,
    status: text(record.status, d.status),
    bytes_downloaded: num(record.bytes_downloaded, 0),
    bytes_total: num(record.bytes_total, 0),
    error: textOrNull(record.error),
    error_hint: textOrNull(record.error_hint),
    passo: num(record.passo, d.passo),
    passo_total: num(record.passo_total, d.passo_total),
    passo_label: text(record.passo_label, ""),
    arquivo_label: text(record.arquivo_label, ""),
    log: log
      .filter((l): l is Record<string, unknown> => typeof l === "object" && l !== null)
      .map((l) => ({ ts: text(l.ts, ""), nivel: text(l.nivel, ""), texto: text(l.texto, "") })),
  };
}

export interface Seal {
  text: string;
  tone: "neutro" | "andamento" | "ok" | "erro";
  inProgress: boolean;
}

const SEALS: Record<string, Seal> = {
  not_started: { text: "não instalado", tone: "neutro", inProgress: false },
  downloading: { text: "instalando", tone: "andamento", inProgress: true },
  extracting: { text: "instalando", tone: "andamento", inProgress: true },
  starting: { text: "iniciando", tone: "andamento", inProgress: true },
  ready: { text: "pronto", tone: "ok", inProgress: false },
  error: { text: "falhou", tone: "erro", inProgress: false },
  disabled: { text: "desligado", tone: "neutro", inProgress: false },
};

export const sealOf = (status: string): Seal => SEALS[status] ?? SEALS.not_started;

/** Downloaded share as a whole percentage, capped at 100; null when the size is unknown. */
export function percentOf(s: Pick<SetupStatus, "bytes_downloaded" | "bytes_total">): number | null {
  if (!(s.bytes_total > 0)) return null;
  return Math.min(100, Math.round((s.bytes_downloaded / s.bytes_total) * 100));
}

const GB = 1024 ** 3;
const MB = 1024 ** 2;

export const formatBytes = (bytes: number) =>
  bytes >= GB ? `${(bytes / GB).toFixed(2)} GB` : `${Math.round(bytes / MB)} MB`;

export function stepLine(s: SetupStatus): string {
  return `Passo ${s.passo} de ${s.passo_total}: ${s.passo_label || "preparando…"}`;
}

export function fileCaption(s: SetupStatus): string {
  const percent = percentOf(s);
  if (percent === null) return s.arquivo_label;
  return `${s.arquivo_label} — ${formatBytes(s.bytes_downloaded)} de ${formatBytes(s.bytes_total)} (${percent}%)`;
}

export const logText = (log: SetupLogLine[]) =>
  log.map((l) => `${l.ts} [${l.nivel}] ${l.texto}`).join("\n");

export const replyText = (answer: { reply?: string; error?: string }) =>
  answer.reply || answer.error || "(sem resposta)";

const gigabytes = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 1 });

export const hardwareLine = (h: {
  cpu_count: number;
  ram_total_gb: number;
  gpu_free_vram_gb: number | null;
}) =>
  `${h.cpu_count} núcleos · ${gigabytes.format(h.ram_total_gb)} GB de RAM · ${
    h.gpu_free_vram_gb === null || h.gpu_free_vram_gb === undefined
      ? "sem GPU NVIDIA detectada"
      : `${gigabytes.format(h.gpu_free_vram_gb)} GB de VRAM livre`
  }`;
