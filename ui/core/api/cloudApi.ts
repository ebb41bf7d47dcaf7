// The cloud service's operations. Identifiers go into paths as they come;
// query values are percent-encoded.

import { fsList, fsMkdir, fsPreview, fsRawBlob, setScope } from "./channelRouting";
import { cloudBlob, cloudPoll, cloudRequest } from "./http";
import { jsonBody, query } from "./query";
import type {
  AuthResult,
  ChatTurn,
  ModelProfile,
  ModelProfileFields,
  Procedure,
  RecentTaskRow,
  Scope,
  ServiceStatus,
  StagedChange,
  Task,
  TaskSearchGroup,
  User,
} from "./types";

const get = <T = unknown>(path: string) => cloudRequest<T>(path);
const del = <T = unknown>(path: string) => cloudRequest<T>(path, { method: "DELETE" });
const post = <T = unknown>(path: string, fields?: Record<string, unknown>) =>
  cloudRequest<T>(path, { method: "POST", body: fields ? jsonBody(fields) : undefined });
const put = <T = unknown>(path: string, fields: Record<string, unknown>) =>
  cloudRequest<T>(path, { method: "PUT", body: jsonBody(fields) });

const tasks = {
  createTask: (
    description: string,
    module_id?: string | null,
    continue_task_id?: string | null,
    procedure_id?: string | null,
    reasoning_override?: boolean | null,
  ) =>
    post<{ task_id: string }>("/api/tasks", {
      description,
      module_id: module_id ?? null,
      continue_task_id: continue_task_id ?? null,
      procedure_id: procedure_id ?? null,
      reasoning_override: reasoning_override ?? null,
    }),
  listTasks: () => cloudPoll<Task[]>("/api/tasks"),
  resumoTarefasRecentes: (limite = 5) =>
    get<RecentTaskRow[]>(`/api/tasks/resumo-recentes?limite=${encodeURIComponent(limite)}`),
  buscarTarefas: (q?: string | null, pasta?: string | null) =>
    get<TaskSearchGroup[]>(`/api/tasks/buscar${query({ q: q?.trim(), pasta: pasta?.trim() })}`),
  getTask: (id: string) => get<Task>(`/api/tasks/${id}`),
  getTaskChat: (id: string) => get<ChatTurn[]>(`/api/tasks/${id}/chat`),
  deleteChatTurn: (task_id: string, turn_id: string) =>
    del(`/api/tasks/${task_id}/chat/${turn_id}`),
  pauseTask: (id: string) => post(`/api/tasks/${id}/pause`),
  resumeTask: (id: string) => post(`/api/tasks/${id}/resume`),
  cancelTask: (id: string) => post(`/api/tasks/${id}/cancel`),
  deleteTask: (id: string) => del(`/api/tasks/${id}`),
  auditTask: (id: string) => post(`/api/tasks/${id}/audit`),
  estadoWorker: () => get<{ transporte: string }>("/api/worker/estado"),
};

const folderAndStaged = {
  getScope: () => get<Scope>("/api/scope"),
  setScope,
  clearScope: () => del("/api/scope"),
  listStaged: () => cloudPoll<StagedChange[]>("/api/staged"),
  approveChange: (id: string, comment?: string | null) =>
    post(`/api/staged/${id}/approve`, comment ? { comment } : undefined),
  rejectChange: (id: string, reason?: string | null) =>
    post(`/api/staged/${id}/reject`, reason ? { reason } : undefined),
  revertChange: (id: string) => post(`/api/staged/${id}/revert`),
  approveStagedBatch: (task_id: string, filter: Record<string, unknown>) =>
    post<{ failed: { error: string }[] }>("/api/staged/approve-batch", { task_id, ...filter }),
  answerQuestion: (change_id: string, choice: string) =>
    post(`/api/questions/${change_id}/answer`, { choice }),
  listTools: () => get<unknown[]>("/api/tools"),
  getStatus: () => get<ServiceStatus>("/api/status"),
  fsList,
  fsMkdir,
  fsPreview,
  fsRawBlob,
};

export interface CreditEntry {
  tipo: string;
  creditos: number;
  created_at: string;
}

const credits = {
  getPacoteConfig: () => get<{ modo_pacote: boolean }>("/api/pacote/config"),
  getCreditos: () => get<{ saldo: number }>("/api/credits"),
  getExtratoCreditos: () => get<{ extrato: CreditEntry[]; vencimentos: unknown[] }>("/api/credits"),
  getPacotesCredito: () =>
    get<{ pacotes: unknown[]; email_suporte: string; formas: string[] }>("/api/pagamentos/pacotes"),
  comprarCreditos: (pacote: string, forma: string) =>
    post<{ url: string; caminho_zavo?: string | null }>("/api/pagamentos/comprar", {
      pacote,
      forma,
    }),
  verificarCompras: () =>
    post<{ atualizadas: number; ultima_compra: { status: string; creditos: number } | null }>(
      "/api/pagamentos/verificar",
    ),
  minhasCompras: () => get<unknown[]>("/api/pagamentos"),
  getPacoteEquipe: () => get<{ modo: "expert" | "normal" }>("/api/pacote/equipe"),
  setPacoteEquipe: (modo: "expert" | "normal") => post("/api/pacote/equipe", { modo }),
};

type TestResult = { ok: boolean; response: string; error: string | null };

const modelProfiles = {
  listModelProfiles: () => get<ModelProfile[]>("/api/model-profiles"),
  createModelProfile: (fields: ModelProfileFields) => post("/api/model-profiles", { ...fields }),
  updateModelProfile: (id: string, fields: ModelProfileFields) =>
    put(`/api/model-profiles/${id}`, { ...fields }),
  deleteModelProfile: (id: string) => del(`/api/model-profiles/${id}`),
  activateModelProfile: (id: string) => post(`/api/model-profiles/${id}/activate`),
  discoverModels: (wire_format: string, base_url: string, api_key?: string | null) =>
    post<{ models: string[]; error: string | null }>("/api/model-profiles/discover", {
      wire_format,
      base_url,
      api_key: api_key ?? null,
    }),
  testModelProfile: (
    wire_format: string,
    base_url: string,
    model: string,
    api_key?: string | null,
  ) =>
    post<TestResult>("/api/model-profiles/test", {
      wire_format,
      base_url,
      model,
      api_key: api_key ?? null,
    }),
  testSavedModelProfile: (id: string) => post<TestResult>(`/api/model-profiles/${id}/test`),
};

const account = {
  register: (
    email: string,
    password: string,
    display_name: string,
    documento: string,
    aceite_termos_versao: string,
  ) =>
    post<AuthResult>("/api/auth/register", {
      email,
      password,
      display_name,
      documento,
      aceite_termos_versao,
    }),
  login: (email: string, password: string) =>
    post<AuthResult>("/api/auth/login", { email, password }),
  getMe: () => get<User>("/api/auth/me"),
  esqueciSenha: (email: string) => post<{ mensagem: string }>("/api/auth/senha/esqueci", { email }),
  redefinirSenha: (email: string, codigo: string, nova_senha: string) =>
    post<AuthResult>("/api/auth/senha/redefinir", { email, codigo, nova_senha }),
  getTermos: () => get<{ versao: string; texto: string }>("/api/auth/termos"),
  aceitarTermos: (versao: string) => post<User>("/api/auth/termos/aceite", { versao }),
  completarCadastro: (display_name: string, documento: string) =>
    post<User>("/api/auth/profile", { display_name, documento }),
  changePassword: (current_password: string | null, new_password: string) =>
    post<User>("/api/auth/change-password", { current_password, new_password }),
  deleteAccount: (confirm_email: string, password: string | null, apagar_slm: boolean) =>
    post("/api/auth/account/delete", { confirm_email, password, apagar_slm }),
  /** The account's data as one ZIP of JSON files. */
  exportarMeusDados: () => cloudBlob("/api/auth/account/export"),
  googleStart: () => get<{ auth_url: string; state: string }>("/api/auth/google/start"),
  googlePoll: (state: string) =>
    get<{ status: string; access_token?: string; user?: User }>(
      `/api/auth/google/poll?state=${encodeURIComponent(state)}`,
    ),
};

const team = {
  /** The override goes into the query unencoded (the interface passes `auto`). */
  teamRoster: (manual_override?: string | null) =>
    get<{ reforco_profile_id?: string | null }>(
      `/api/team/roster${manual_override ? `?manual_override=${manual_override}` : ""}`,
    ),
  teamRoles: () => get<unknown[]>("/api/team/roles"),
  teamAssignments: () => get<Record<string, string>>("/api/team/assignments"),
  teamAssign: (role: string, model_profile_id: string | null) =>
    put(`/api/team/assignments/${role}`, { model_profile_id }),
  teamSetManualOverride: (value: string | null) => put("/api/team/manual-override", { value }),
  hardwareStatus: () => get<{ gpu_detected: boolean; free_vram_gb: number }>("/api/team/hardware"),
};

const vision = {
  getVisionRouting: () =>
    get<{
      mode: string;
      cloud_profile_id: string | null;
      local_model: string | null;
      local_base_url: string | null;
    }>("/api/vision-routing"),
  setVisionRouting: (mode: string, cloud_profile_id: string | null) =>
    put("/api/vision-routing", { mode, cloud_profile_id }),
  setVisionRoutingLocal: (local_model: string | null, local_base_url: string | null) =>
    put("/api/vision-routing/local", { local_model, local_base_url }),
};

const procedures = {
  listProcedures: () => get<Procedure[]>("/api/procedures"),
  createProcedure: (name: string, roteiro_md: string) =>
    post("/api/procedures", { name, roteiro_md }),
  updateProcedure: (id: string, fields: { name: string; roteiro_md: string }) =>
    put(`/api/procedures/${id}`, { name: fields.name, roteiro_md: fields.roteiro_md }),
  deleteProcedure: (id: string) => del(`/api/procedures/${id}`),
};

const assistant = {
  getAssistantSettings: () => get<{ enabled: boolean }>("/api/assistant/settings"),
  setAssistantSettings: (enabled: boolean) =>
    post<{ enabled: boolean }>("/api/assistant/settings", { enabled }),
  startAssistantSetup: () => post<Record<string, unknown>>("/api/assistant/setup/start"),
  getAssistantSetupStatus: () => get<Record<string, unknown>>("/api/assistant/setup/status"),
  assistantHardware: () =>
    get<{ cpu_count: number; ram_total_gb: number; gpu_free_vram_gb: number }>(
      "/api/assistant/hardware",
    ),
  assistantConfigurar: (fields: {
    wire_format: string;
    base_url: string;
    model: string;
    api_key?: string | null;
    label?: string | null;
  }) =>
    post<{ ok: boolean; teste?: { error?: string | null }; label?: string }>(
      "/api/assistant/configurar",
      {
        wire_format: fields.wire_format,
        base_url: fields.base_url,
        model: fields.model,
        api_key: fields.api_key ?? null,
        label: fields.label ?? null,
      },
    ),
  sendAssistantMessage: (text: string) =>
    post<{ reply?: string; error?: string }>("/api/assistant/message", { text }),
};

export const cloudApi = {
  ...tasks,
  ...folderAndStaged,
  ...credits,
  ...modelProfiles,
  ...account,
  ...team,
  ...vision,
  ...procedures,
  ...assistant,
};

export type CloudApi = typeof cloudApi;
