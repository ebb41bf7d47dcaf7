// The names of a run's events and questions that are not tools: the
// interface tells them apart by these markers in `tool_name`.
#pragma once

namespace zavo::engine::markers {

// Events of every turn: its number and limits, how full the model's context
// is, the answer while it streams, and the first sentence of a step.
inline constexpr const char* kTurn = "__turn__";
inline constexpr const char* kContext = "__context__";
inline constexpr const char* kStream = "__stream__";
inline constexpr const char* kHeadline = "__manchete__";
// A model call that failed for a passing reason waits to be tried again.
inline constexpr const char* kRetry = "__nova_tentativa__";
// What data protection noticed in a file the run read.
inline constexpr const char* kProtectionNotice = "__protecao_aviso__";
// The run made room in the model's context: older results and turns were
// folded into its working memory.
inline constexpr const char* kMemoryCompacted = "__memoria__";

// Questions the engine itself asks: going on past a limit, auditing a risky
// result, where pictures may be read and whether a recording may leave.
inline constexpr const char* kMaxTurnsExceeded = "__max_turns_exceeded__";
inline constexpr const char* kTimeExceeded = "__time_exceeded__";
inline constexpr const char* kCreditBudgetExceeded = "__credit_budget_exceeded__";
inline constexpr const char* kCriticGate = "__critic_gate__";
inline constexpr const char* kVisionRouting = "__vision_routing__";
inline constexpr const char* kVisionProtection = "__vision_protecao__";
// Whether a recording of a protected folder may go out to be transcribed.
inline constexpr const char* kAudioProtection = "__audio_protecao__";

}  // namespace zavo::engine::markers
