// The openai-compatible providers agree on the messages but not on the
// extras: how reasoning is switched on and off, and whether a reasoning
// model's `reasoning_content` must come back in later requests. Each known
// provider is recognised by its API host and gets only what its own API
// reference documents; an unknown endpoint gets none of the extras.
#pragma once

#include <optional>
#include <string>

#include "zavo/engine/provider.hpp"

namespace zavo::engine::detail {

enum class OpenAiVendor { deepseek, glm, gemini, openai, qwen, unknown };

struct OpenAiDialect {
  OpenAiVendor provider = OpenAiVendor::unknown;
  std::string model;
  // The reasoning switch for `reasoning` (nothing when it is unset), in the
  // provider's own field and values.
  void add_reasoning_control(json& body, std::optional<bool> reasoning,
                             std::optional<int> budget_tokens) const;
  // The streamed `reasoning_content` goes back with its assistant message.
  bool returns_reasoning() const;
  // The name of the output ceiling field.
  const char* max_tokens_field() const;
};

// The dialect of the endpoint `base_url`. A host under ".localhost" (a
// loopback stand-in or proxy named after the provider, such as
// "api.deepseek.com.localhost") counts as the host it is named after.
OpenAiDialect openai_dialect(const std::string& base_url, const std::string& model);

}  // namespace zavo::engine::detail
