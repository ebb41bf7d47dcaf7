#include "prompt_cache.hpp"

namespace zavo::engine::detail {

using json = nlohmann::json;

namespace {

constexpr int kMaxBreakpoints = 4;

const json& ephemeral() {
  static const json mark = {{"type", "ephemeral"}};
  return mark;
}

int count_marks(const json& blocks) {
  int n = 0;
  if (!blocks.is_array()) return 0;
  for (const auto& b : blocks) n += b.is_object() && b.contains("cache_control") ? 1 : 0;
  return n;
}

// Marks the last block of a message that may carry a breakpoint.
bool mark_message(json& message) {
  if (!message.contains("content")) return false;
  json& content = message["content"];
  if (content.is_string()) {
    content = json::array({{{"type", "text"}, {"text", content.get<std::string>()}}});
  }
  if (!content.is_array()) return false;
  for (auto it = content.rbegin(); it != content.rend(); ++it) {
    if (!it->is_object()) continue;
    const std::string type = it->value("type", "");
    if (type == "thinking" || type == "redacted_thinking") continue;
    if (it->contains("cache_control")) return false;
    (*it)["cache_control"] = ephemeral();
    return true;
  }
  return false;
}

}  // namespace

void place_anthropic_breakpoints(json& body) {
  int used = 0;
  if (body.contains("system")) used += count_marks(body["system"]);
  if (body.contains("tools") && body["tools"].is_array()) {
    used += count_marks(body["tools"]);
    // On the last tool the model calls: the whole tool list is cached.
    for (auto it = body["tools"].rbegin(); it != body["tools"].rend() && used < kMaxBreakpoints;
         ++it) {
      if (!it->contains("input_schema")) continue;
      if (!it->contains("cache_control")) {
        (*it)["cache_control"] = ephemeral();
        ++used;
      }
      break;
    }
  }
  if (!body.contains("messages") || !body["messages"].is_array()) return;
  json& messages = body["messages"];
  // The end of this request, and the end of the turn before it: the next
  // request finds the first, this one reads the second from cache.
  int moving = 0;
  for (auto it = messages.rbegin(); it != messages.rend() && used < kMaxBreakpoints && moving < 2;
       ++it) {
    const bool last = it == messages.rbegin();
    if (!last && it->value("role", "") != "user") continue;
    if (mark_message(*it)) {
      ++used;
      ++moving;
    } else if (!last) {
      break;
    }
  }
}

void place_openai_cache_markers(json& messages) {
  if (!messages.is_array()) return;
  int moving = 0;
  for (auto it = messages.rbegin(); it != messages.rend() && moving < 2; ++it) {
    const std::string role = it->value("role", "");
    if (role != "user" && role != "tool") continue;
    if (mark_message(*it)) ++moving;
  }
}

}  // namespace zavo::engine::detail
