// Records exchanged with the two services, with the fields the interface
// reads. Unknown fields are ignored, so every record stays open.

import type { TaskStatus } from "../taskRules/status";

export interface TaskPerformance {
  total_tokens?: number;
  total_turns?: number;
  cache_hit_tokens?: number;
  cache_miss_tokens?: number;
}

export interface Task {
  id: string;
  status: TaskStatus;
  description: string;
  scope_root_path?: string | null;
  parent_task_id?: string | null;
  created_at: string;
  updated_at: string;
  performance?: TaskPerformance | null;
  /** The agent's rating of the result's risk ("baixa", "media", "alta"), and why. */
  criticidade?: string | null;
  criticidade_motivo?: string | null;
}

export interface ChatPart {
  type: string;
  text?: string;
}

export interface ChatTurn {
  id: string;
  role: "agent" | "user" | string;
  created_at: string;
  parts: ChatPart[];
}

export interface TaskEvent {
  /** Stable identifier: the service's own, else the stream's event id. */
  id?: string;
  tool_name?: string | null;
  status: string;
  detail?: Record<string, unknown> | null;
  timestamp?: string;
  verb_human?: string;
}

export interface StagedChange {
  id: string;
  task_id: string | null;
  type: string;
  tool_name: string;
  status: string;
  detail?: Record<string, unknown> | null;
  before?: unknown;
  after?: unknown;
}

export type AutonomyLevel = "ask_on_irreversible" | "autonomous_log";

export interface Scope {
  root_path: string;
  allowed_paths: string[];
  autonomy_level: AutonomyLevel;
}

export interface User {
  email: string;
  display_name: string;
  cadastro_completo: boolean;
  termos_pendentes: boolean;
  has_password: boolean;
}

export interface AuthResult {
  access_token: string;
  user: User;
}

export interface ServiceStatus {
  modo_pacote: boolean;
  pacote_modo: "expert" | "normal" | "" | null;
  executor_provider?: string;
  provider?: string;
  executor_model?: string;
  model?: string;
  active_backend?: string | null;
  supports_reasoning_control?: boolean;
}

export interface ModelProfile {
  id: string;
  label: string;
  wire_format: "anthropic" | "openai-compatible" | "ollama";
  base_url: string;
  model: string;
  has_api_key: boolean;
  supports_vision: boolean;
  supports_web_search: boolean;
  supports_prompt_cache: boolean;
  reasoning_enabled: boolean | null;
  reasoning_budget_tokens: number | null;
  /** Whether the model obeys the reasoning setting; absent or null while not measured. */
  reasoning_control_verified?: boolean | null;
  context_window_tokens: number | null;
  is_local_assistant: boolean;
}

export interface ModelProfileFields {
  label: string;
  wire_format: string;
  base_url: string;
  model: string;
  api_key?: string | null;
  supports_vision?: boolean;
  context_window_tokens?: number | null;
  supports_web_search?: boolean;
  supports_prompt_cache?: boolean;
  reasoning_enabled?: boolean | null;
  reasoning_budget_tokens?: number | null;
}

export interface Procedure {
  id: string;
  name: string;
  roteiro_md: string;
}

export interface ChannelState {
  servidor: string | null;
  configurado: boolean;
  conectado: boolean;
  erro: string | null;
  pastas: string[];
}

export interface FileEntry {
  path: string;
  name: string;
  size?: number;
}

export interface FsEntry {
  name: string;
  path: string;
  type: string;
  size?: number;
}

export interface RecentTaskRow {
  id: string;
  descricao: string;
  created_at: string;
  tipo: string;
  wall_clock_seconds: number;
  creditos_consumidos: number;
  em_curso: boolean;
  status: string;
}

export interface TaskSearchHit {
  task_id: string;
  description: string;
  status: string;
  verdict?: string | null;
  created_at: string;
  role_id?: string;
}

export interface TaskSearchGroup {
  raiz: TaskSearchHit;
  filhas: TaskSearchHit[];
}

/** One object of the free conversation's JSON-lines answer. */
export interface ConversationChunk {
  tipo: string;
  [field: string]: unknown;
}

export interface ConversationMessage {
  texto: string;
  modo?: string | null;
  raciocinio?: string;
  imagens?: string[];
  pesquisa?: boolean;
}
