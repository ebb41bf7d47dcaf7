// The words the agent engine and the interface share about a task. Events
// that are not tool calls carry a marker as their `tool_name`; the engine
// names them the same way, so they are spelt here once.

export const EventMarker = {
  /** A chunk of the model's streamed text (its `detail.pensando` marks thinking). */
  stream: "__stream__",
  /** A new model turn has started. */
  turn: "__turn__",
  /** A headline of what the run is doing. */
  headline: "__manchete__",
  /** How full the model's context is, for the status bar's meter. */
  context: "__context__",
  /** A notice of the data-protection relay. */
  protectionNotice: "__protecao_aviso__",
  /** The run folded older results and turns into its working memory. */
  memoryCompacted: "__memoria__",
  // stops that wait for the user's answer
  timeExceeded: "__time_exceeded__",
  maxTurnsExceeded: "__max_turns_exceeded__",
  creditBudgetExceeded: "__credit_budget_exceeded__",
  criticGate: "__critic_gate__",
  visionRouting: "__vision_routing__",
  visionProtection: "__vision_protecao__",
  /** Whether a recording of a protected folder may go out to be transcribed. */
  audioProtection: "__audio_protecao__",
  decisionCycle: "__ciclo_decisao__",
  procedureInputs: "__entradas_procedimento__",
} as const;

export type EventMarker = (typeof EventMarker)[keyof typeof EventMarker];

/** The answer to a request for more folders that grants it. */
export const AUTHORIZE_CHOICE = "Sim, autorizar";
