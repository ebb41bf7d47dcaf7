// The store's contract: for each group of actions, the fields it keeps and
// the actions it offers, with the types they are made of. The whole store is
// their intersection. This file imports no other file of the store, so the
// groups, their context and the views can all depend on it without a cycle.

import type {
  analysisApi,
  AutonomyLevel,
  ChatTurn,
  CloudApi,
  ConversationChunk,
  ConversationMessage,
  FileEntry,
  ModelProfile,
  ModelProfileFields,
  NameModelState,
  Procedure,
  ProtectionLevel,
  ProtectionState,
  Scope,
  ServiceStatus,
  StagedChange,
  Task,
  TaskEvent,
  TaskSearchGroup,
  User,
} from "../api";
import type { Update } from "../host/updater";
import type { ProtectionReview } from "../protection/relay";

export type AnalysisApi = typeof analysisApi;

// ── Layout, preferences, plain setters and the workspace's file tabs ──

export type Theme = "dark" | "light";
export type SidebarView = "explorer" | "toolbox" | "procedures" | "assistant" | "settings";

export interface ProcedureDraft {
  name: string;
  roteiro: string;
}

export interface ComposerDraft {
  text: string;
  moduleId: string | null;
}

export type PreviewTarget =
  { kind: "staged"; change: StagedChange } | { kind: "file"; file: FileEntry };

/** The fields these actions keep: layout, preferences and the workspace's tabs. */
export interface LayoutState {
  theme: Theme;
  autonomy: AutonomyLevel;
  sidebarVisible: boolean;
  sidebarView: SidebarView;
  bottomPanelOpen: boolean;
  sidebarWidth: number;
  agentPanelWidth: number;
  activeTerminalSessionId: string | null;
  procedureDraft: ProcedureDraft | null;
  composerDraft: ComposerDraft | null;
  focusPath: string | null;
  /** Raised each time the local worker received the work folder from the channel bootstrap. */
  workerFoldersSent: number;
  preview: PreviewTarget | null;
  fileTabs: FileEntry[];
  error: string | null;
  aviso: string | null;
  reasoningChoice: boolean | null;
}

export interface LayoutActions {
  toggleTheme(): void;
  setAutonomy(level: AutonomyLevel): Promise<void>;
  toggleSidebar(): void;
  toggleBottomPanel(): void;
  setSidebarView(view: SidebarView): void;
  resizeSidebar(delta: number): void;
  resizeAgentPanel(delta: number): void;
  setError(text: string | null): void;
  setNotice(text: string | null): void;
  setFocusPath(path: string | null): void;
  noteWorkerFoldersSent(): void;
  setReasoningChoice(value: boolean | null): void;
  setProcedureDraft(draft: ProcedureDraft | null): void;
  setUser(user: User | null): void;
  setActiveTerminalSession(id: string | null): void;
  requestComposerDraft(text: string, moduleId?: string | null): void;
  clearComposerDraft(): void;
  setPreview(target: PreviewTarget | null): void;
  closeFileTab(path: string): void;
}

// ── Refreshers of the services' lists and status, and the saved profiles ──

export interface PendingQuestion {
  change_id: string;
  question: string;
  options: string[];
  allow_free_text: boolean;
  pasta_pedida: string | null;
}

/** The fields these actions keep: the services' lists and status. */
export interface RefreshState {
  modelProfiles: ModelProfile[];
  modoPacote: boolean | null;
  status: ServiceStatus | null;
  tools: unknown[];
  staged: StagedChange[];
  tasks: Task[];
  saldo: number | null;
  saldoFalhas: number;
  procedures: Procedure[];
}

export interface RefreshActions {
  refreshScope(): Promise<void>;
  refreshStatus(): Promise<void>;
  refreshTools(): Promise<void>;
  refreshStaged(): Promise<void>;
  refreshTasks(): Promise<void>;
  refreshBalance(): Promise<void>;
  refreshProcedures(): Promise<void>;
  refreshPackageConfig(): Promise<void>;
  refreshModelProfiles(): Promise<void>;
  refreshAll(): Promise<void>;
  saveModelProfile(fields: ModelProfileFields, id?: string | null): Promise<void>;
  deleteModelProfile(id: string): Promise<void>;
  activateModelProfile(id: string): Promise<void>;
}

// ── Probes of a model profile ──

/** What a connection test sends: the key as typed, null when none. */
export interface ProfileProbe {
  wire_format: string;
  base_url: string;
  model: string;
  api_key: string | null;
}

export interface ProfileTestResult {
  ok: boolean;
  response: string;
  error: string | null;
}

export interface ModelDiscovery {
  models: string[];
  error: string | null;
}

export interface ProfileActions {
  testModelProfile(probe: ProfileProbe): Promise<ProfileTestResult>;
  testSavedModelProfile(id: string): Promise<ProfileTestResult>;
  discoverModels(
    wire_format: string,
    base_url: string,
    api_key: string | null,
  ): Promise<ModelDiscovery>;
}

// ── The work folder ──

/** The field these actions keep: the work folder. */
export interface ScopeState {
  scope: Scope | null;
}

export interface ScopeActions {
  updateScope(scope: Scope): Promise<void>;
  loadTaskFolder(taskId: string): Promise<void>;
}

// ── Each task's live event stream ──

/** The field these actions keep: each task's events, in stream order. */
export interface LiveEventState {
  events: Record<string, TaskEvent[]>;
}

export interface LiveEventActions {
  openEvents(taskId: string): void;
  closeEvents(taskId: string): void;
}

// ── Tasks, conversations, questions, chat turns, audit and the protection gate ──

/** The fields these actions keep: the active task and its conversation. */
export interface TaskState {
  activeTaskId: string | null;
  busy: boolean;
  chatTurns: Record<string, ChatTurn[]>;
  pendingQuestion: PendingQuestion | null;
  procedureCaptureFor: string | null;
  revisaoProtecao: ProtectionReview | null;
}

export interface TaskActions {
  sendMessage(text: string, moduleId?: string | null, procedure_id?: string | null): Promise<void>;
  startNewConversation(): void;
  resumeSession(taskId: string): void;
  deleteSession(taskId: string): Promise<void>;
  pauseTask(): Promise<void>;
  resumeTask(): Promise<void>;
  cancelTask(): Promise<void>;
  answerQuestion(choice: string): Promise<void>;
  deleteChatTurn(turnId: string): Promise<void>;
  fetchChatTurns(taskId: string): Promise<void>;
  auditTask(taskId: string): Promise<void>;
  requestProcedureCapture(): Promise<void>;
  /** The newest tasks of the work folder, summed up for the home view. */
  loadRecentTasks(limit: number): ReturnType<CloudApi["resumoTarefasRecentes"]>;
  /** The tasks whose texts match, grouped as the service finds them. */
  searchTasks(text: string): Promise<TaskSearchGroup[]>;
  outboundText(text: string): Promise<string>;
  decideProtectionReview(value: string | null): void;
}

// ── Deciding staged changes ──

export type ChangeAction = "approve" | "reject" | "revert";

/** The field these actions keep: the change being decided. */
export interface StagedState {
  resolvingChangeId: string | null;
}

export interface StagedActions {
  resolveChange(id: string, action: ChangeAction, note?: string | null): Promise<void>;
  approveChange(id: string, comment?: string | null): Promise<void>;
  rejectChange(id: string, reason?: string | null): Promise<void>;
  revertChange(id: string): Promise<void>;
  /** Approves a task's pending changes of one tool in one call; the service's texts of those it could not. */
  approveSameKind(taskId: string, toolName: string): Promise<string[]>;
  /** Approves everything pending, in passes; a line per change it could not approve. */
  approveAllPending(): Promise<string[]>;
  /** Rejects every pending change once, without a reason; a line per change it could not reject. */
  rejectAllPending(): Promise<string[]>;
}

// ── Signing in and out, and terminal tabs ──

export interface TerminalSession {
  id: string;
  label: string;
  /** The session's secret from the worker: only its holder may attach to or end it. */
  secret?: string;
}

/** The fields these actions keep: the signed-in user and the terminal tabs. */
export interface SessionState {
  user: User | null;
  token: string | null;
  terminalSessions: TerminalSession[];
}

export interface SessionActions {
  login(email: string, password: string): Promise<void>;
  register(
    email: string,
    password: string,
    display_name: string,
    documento: string,
    aceite_termos_versao: string,
  ): Promise<void>;
  resetPassword(email: string, codigo: string, nova_senha: string): Promise<void>;
  loginWithGoogle(): Promise<void>;
  logout(): Promise<void>;
  restoreAuth(): Promise<void>;
  createTerminalSession(): Promise<string>;
  /** Opens the system's own terminal in a folder of this computer. */
  openSystemTerminal(path: string): Promise<void>;
  killTerminalSession(id: string): Promise<void>;
  /** The stream of a session the store knows, opened with its secret. */
  openTerminalSocket(id: string): WebSocket;
}

// ── The account's own records ──

export interface AccountActions {
  loadTerms: CloudApi["getTermos"];
  acceptTerms(version: string): Promise<User>;
  completeRegistration(displayName: string, documento: string): Promise<User>;
  requestPasswordReset(email: string): Promise<{ mensagem: string }>;
  changePassword(current: string | null, next: string): Promise<User>;
  deleteAccount(
    confirmEmail: string,
    password: string | null,
    wipeAssistant: boolean,
  ): Promise<void>;
  exportMyData: CloudApi["exportarMeusDados"];
}

// ── The work folder's files ──

export interface FolderActions {
  listFolder: CloudApi["fsList"];
  createFolder: CloudApi["fsMkdir"];
  readFilePreview: CloudApi["fsPreview"];
  readFileBlob: CloudApi["fsRawBlob"];
}

// ── The analysis mode's conversation ──

export interface AnalysisActions {
  openAnalysis: AnalysisApi["ver"];
  sendAnalysisMessage(
    message: ConversationMessage,
    onChunk: (chunk: ConversationChunk) => void,
    signal?: AbortSignal,
  ): Promise<void>;
  startNewAnalysis(): Promise<void>;
  searchAnalysisHistory: AnalysisApi["historico"];
  readAnalysisHistory: AnalysisApi["lerHistorico"];
  deleteAnalysisHistory(id: string): Promise<void>;
}

// ── Procedures ──

export interface ProcedureActions {
  saveProcedure(name: string, roteiro: string, id?: string | null): Promise<void>;
  deleteProcedure(id: string): Promise<void>;
  runProcedure(procedure: Procedure): Promise<void>;
}

// ── Buying credits ──

export interface CreditPackage {
  id: string;
  valor_reais: number;
  creditos: number;
}

export interface CreditOffer {
  pacotes: CreditPackage[];
  email_suporte: string | null;
  /** The payment methods offered; null when the service did not say. */
  formas: string[] | null;
}

export interface PurchaseCheck {
  confirmed: boolean;
  /** Credits of the purchase last confirmed, when the service told them. */
  creditos: number | null;
}

export interface Purchase {
  id: string;
  created_at: string;
  creditos: number;
  forma: string;
  status: string;
  valor_reais: number;
}

export interface CreditStatementEntry {
  tipo: string;
  creditos: number;
  created_at: string;
}

export interface CreditHistory {
  compras: Purchase[];
  extrato: CreditStatementEntry[];
  vencimento: { creditos: number; vence_em: string } | null;
}

export interface CreditActions {
  loadCreditOffer(): Promise<CreditOffer>;
  /** Opens the payment page in the browser and announces it on the window. */
  startCreditPurchase(pacote: string, forma: string): Promise<void>;
  checkCreditPurchase(): Promise<PurchaseCheck>;
  loadCreditHistory(): Promise<CreditHistory>;
}

// ── The local set-up assistant ──

export interface QuickProviderFields {
  wire_format: string;
  base_url: string;
  model: string;
  api_key: string | null;
  label: string | null;
}

export interface QuickProviderResult {
  ok: boolean;
  label: string | null;
  error: string | null;
}

export interface AssistantActions {
  assistantEnabled(): Promise<boolean>;
  setAssistantEnabled(enabled: boolean): Promise<boolean>;
  startAssistantSetup(): Promise<Record<string, unknown>>;
  assistantSetupStatus(): Promise<Record<string, unknown>>;
  assistantHardware(): Promise<{
    cpu_count: number;
    ram_total_gb: number;
    gpu_free_vram_gb: number | null;
  }>;
  configureProviderQuickly(fields: QuickProviderFields): Promise<QuickProviderResult>;
  askAssistant(text: string): Promise<{ reply?: string; error?: string }>;
}

// ── The update modal ──

export type UpdatePhase = "pergunta" | "baixando" | "instalando" | "erro";

/** The update modal: the last update a check found and how far it got. */
export interface UpdatePrompt {
  update: Update | null;
  /** The user chose "Depois" or "Fechar". */
  dismissed: boolean;
  phase: UpdatePhase;
  /** Bytes received, summed over the download's progress events. */
  received: number;
  /** The download's size, when the server told it. */
  total: number | null;
  error: string | null;
}

/** The field these actions keep: the update modal. */
export interface UpdateState {
  updatePrompt: UpdatePrompt;
}

export interface UpdateActions {
  checkForUpdate(): Promise<void>;
  dismissUpdate(): void;
  startUpdate(): Promise<void>;
}

// ── The agent team's staffing ──

export type WorkingMode = "normal" | "expert";

export interface TeamRole {
  id: string;
  label: string;
  always_resident: boolean;
  requires_ledger: boolean;
  vram_gb_required: number;
  context_budget_tokens: number;
}

export interface TeamRoster {
  reforco_profile_id?: string | null;
}

/** The team as `loadTeam` reads it for the settings view; not a field of the store. */
export interface TeamState {
  roles: TeamRole[];
  /** Role id to model profile id. */
  assignments: Record<string, string>;
  roster: TeamRoster;
}

export type ScaleOverride = "solo" | "reforco" | null;

export interface LocalHardware {
  gpu_detected: boolean;
  free_vram_gb: number;
}

export interface TeamActions {
  /** The account's working mode in package mode; null when none is chosen yet. */
  getWorkingMode(): Promise<WorkingMode | null>;
  /** Chooses the working mode, then reloads the service status and the balance. */
  setWorkingMode(modo: WorkingMode): Promise<void>;
  /** The roles first, then the roster (automatic scale) and the assignments together. */
  loadTeam(): Promise<TeamState>;
  /** An empty id takes the profile off the role; the service status follows. */
  teamAssign(role: string, modelProfileId: string): Promise<void>;
  teamSetManualOverride(value: ScaleOverride): Promise<void>;
  hardwareStatus(): Promise<LocalHardware>;
}

// ── Where images and PDF pages are read ──

export type VisionMode = "local" | "ask" | "cloud";

export interface VisionRouting {
  mode: VisionMode;
  cloud_profile_id: string | null;
  local_model: string | null;
  local_base_url: string | null;
}

export interface VisionActions {
  getVisionRouting(): Promise<VisionRouting>;
  setVisionRouting(mode: VisionMode, cloudProfileId: string | null): Promise<void>;
  /** Null for either leaves the service's default in place. */
  setVisionRoutingLocal(localModel: string | null, localBaseUrl: string | null): Promise<void>;
}

// ── Optional components of the local worker ──

export interface DependencyStatus {
  tesseract: boolean;
  python: boolean;
}

export interface ComponentActions {
  dependencyStatus(): Promise<DependencyStatus>;
  /** The worker's `acao`: "instalado", "nenhuma", or another value for a failure. */
  installTesseract(): Promise<string>;
}

// ── The data-protection control ──

export type LoadedProtection =
  | { estado: "nenhum" }
  | { estado: "desligada-no-worker" }
  | { estado: "indisponivel"; motivo: string }
  | { estado: "ativa"; protecao: ProtectionState; glossario: string; modelo: NameModelState };

export interface SavedGlossary {
  nomes: string[];
  mensagem: string;
}

export interface DownloadProgress {
  recebidos: number;
  /** 0 while the size is unknown. */
  total: number;
}

export interface ProtectionActions {
  loadProtection(pasta: string): Promise<LoadedProtection>;
  switchProtection(ativa: boolean): Promise<void>;
  setProtectionLevel(pasta: string, nivel: ProtectionLevel): Promise<void>;
  saveGlossary(pasta: string, texto: string): Promise<SavedGlossary>;
  downloadNameModel(onProgress: (progress: DownloadProgress) => void): Promise<string>;
  /** Adds the typed names to the folder's glossary and protects the original text again. */
  protectAgainWithNames(pasta: string, typedNames: string, original: string): Promise<string>;
}

// ── The whole store ──

/** The store's fields: each group keeps its own. */
export type AppState = LayoutState &
  RefreshState &
  ScopeState &
  SessionState &
  TaskState &
  StagedState &
  LiveEventState &
  UpdateState;

/** The store's actions, grouped as the views use them. */
export type AppActions = LayoutActions &
  RefreshActions &
  ProfileActions &
  ScopeActions &
  LiveEventActions &
  TaskActions &
  StagedActions &
  SessionActions &
  AccountActions &
  FolderActions &
  AnalysisActions &
  ProcedureActions &
  CreditActions &
  AssistantActions &
  UpdateActions &
  TeamActions &
  VisionActions &
  ComponentActions &
  ProtectionActions;

export type AppStore = AppState & AppActions;
