// The store's actions, grouped as the views use them.

import type {
  AutonomyLevel,
  CloudApi,
  ConversationChunk,
  ConversationMessage,
  ModelProfileFields,
  Procedure,
  ProtectionLevel,
  Scope,
  TaskSearchGroup,
} from "../api";
import type { AnalysisApi } from "./context";
import type { QuickProviderFields, QuickProviderResult } from "./assistantActions";
import type { CreditHistory, CreditOffer, PurchaseCheck } from "./creditActions";
import type { DownloadProgress, SavedGlossary, LoadedProtection } from "./protectionActions";
import type { PreviewTarget, ProcedureDraft, SidebarView } from "./state";
import type { User } from "../api";
import type { ComponentActions } from "./componentActions";
import type { TeamActions } from "./teamActions";
import type { VisionActions } from "./visionActions";

export type ChangeAction = "approve" | "reject" | "revert";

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

export interface AppActions extends TeamActions, VisionActions, ComponentActions {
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
  /** Opens the system's own terminal in a folder of this computer. */
  openSystemTerminal(path: string): Promise<void>;
  requestComposerDraft(text: string, moduleId?: string | null): void;
  clearComposerDraft(): void;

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
  testModelProfile(probe: ProfileProbe): Promise<ProfileTestResult>;
  testSavedModelProfile(id: string): Promise<ProfileTestResult>;
  discoverModels(
    wire_format: string,
    base_url: string,
    api_key: string | null,
  ): Promise<ModelDiscovery>;

  updateScope(scope: Scope): Promise<void>;
  loadTaskFolder(taskId: string): Promise<void>;

  listFolder: CloudApi["fsList"];
  createFolder: CloudApi["fsMkdir"];
  readFilePreview: CloudApi["fsPreview"];
  readFileBlob: CloudApi["fsRawBlob"];

  setPreview(target: PreviewTarget | null): void;
  closeFileTab(path: string): void;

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
  openEvents(taskId: string): void;
  closeEvents(taskId: string): void;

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

  outboundText(text: string): Promise<string>;
  decideProtectionReview(value: string | null): void;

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

  saveProcedure(name: string, roteiro: string, id?: string | null): Promise<void>;
  deleteProcedure(id: string): Promise<void>;
  runProcedure(procedure: Procedure): Promise<void>;

  loadCreditOffer(): Promise<CreditOffer>;
  /** Opens the payment page in the browser and announces it on the window. */
  startCreditPurchase(pacote: string, forma: string): Promise<void>;
  checkCreditPurchase(): Promise<PurchaseCheck>;
  loadCreditHistory(): Promise<CreditHistory>;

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
  checkForUpdate(): Promise<void>;
  dismissUpdate(): void;
  startUpdate(): Promise<void>;

  createTerminalSession(): Promise<string>;
  killTerminalSession(id: string): Promise<void>;
  /** The stream of a session the store knows, opened with its secret. */
  openTerminalSocket(id: string): WebSocket;

  loadProtection(pasta: string): Promise<LoadedProtection>;
  switchProtection(ativa: boolean): Promise<void>;
  setProtectionLevel(pasta: string, nivel: ProtectionLevel): Promise<void>;
  saveGlossary(pasta: string, texto: string): Promise<SavedGlossary>;
  downloadNameModel(onProgress: (progress: DownloadProgress) => void): Promise<string>;
  /** Adds the typed names to the folder's glossary and protects the original text again. */
  protectAgainWithNames(pasta: string, typedNames: string, original: string): Promise<string>;
}
