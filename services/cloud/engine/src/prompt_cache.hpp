// Where a request marks the prefix a provider may keep in its prompt cache:
// the parts that repeat (tools, system prompt) and the moving end of the
// conversation, so that each turn reads every earlier turn from cache and
// pays full price only for what is new.
#pragma once

#include <nlohmann/json.hpp>

namespace zavo::engine::detail {

// Anthropic Messages body: `cache_control` breakpoints on the last tool, the
// system prompt, the last message and the user message before it, within
// the documented maximum of 4 per request (docs.anthropic.com, "Prompt
// caching": a breakpoint caches the whole prefix up to it, and later
// requests find it by looking back from their own breakpoints). Thinking
// blocks cannot carry one, so the last other block of a message does.
void place_anthropic_breakpoints(nlohmann::json& body);

// OpenAI-compatible messages of a profile with `supports_prompt_cache`: the
// same `cache_control` marker on the system prompt and on the last two user
// or tool messages, as content parts.
void place_openai_cache_markers(nlohmann::json& messages);

}  // namespace zavo::engine::detail
