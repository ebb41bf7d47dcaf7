#include "openai_dialects.hpp"

#include <algorithm>
#include <cctype>

namespace zavo::engine::detail {

namespace {

std::string host_of(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of(":/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::string kLoopback = ".localhost";
  if (host.size() > kLoopback.size() &&
      host.compare(host.size() - kLoopback.size(), kLoopback.size(), kLoopback) == 0) {
    host.resize(host.size() - kLoopback.size());
  }
  return host;
}

bool is_or_under(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() &&
         host.compare(host.size() - domain.size() - 1, domain.size() + 1, "." + domain) == 0;
}

// OpenAI's reasoning models (the o-series and gpt-5) are the only ones of
// its chat models that take `reasoning_effort`; the others refuse it.
bool openai_reasoning_model(const std::string& model) {
  if (model.size() >= 2 && model[0] == 'o' && std::isdigit(static_cast<unsigned char>(model[1]))) {
    return true;
  }
  return model.rfind("gpt-5", 0) == 0;
}

}  // namespace

OpenAiDialect openai_dialect(const std::string& base_url, const std::string& model) {
  OpenAiDialect d;
  d.model = model;
  const std::string host = host_of(base_url);
  if (is_or_under(host, "deepseek.com")) {
    d.provider = OpenAiVendor::deepseek;
  } else if (is_or_under(host, "z.ai") || is_or_under(host, "bigmodel.cn")) {
    d.provider = OpenAiVendor::glm;
  } else if (is_or_under(host, "generativelanguage.googleapis.com")) {
    d.provider = OpenAiVendor::gemini;
  } else if (is_or_under(host, "openai.com")) {
    d.provider = OpenAiVendor::openai;
  } else if (is_or_under(host, "aliyuncs.com")) {
    d.provider = OpenAiVendor::qwen;
  }
  return d;
}

void OpenAiDialect::add_reasoning_control(json& body, std::optional<bool> reasoning,
                                          std::optional<int> budget_tokens) const {
  if (!reasoning) return;  // the provider's default
  const bool on = *reasoning;
  switch (provider) {
    case OpenAiVendor::deepseek:
      // https://api-docs.deepseek.com/guides/thinking_mode: `thinking.type`
      // enabled/disabled switches it; `reasoning_effort` low/high/max sets
      // its depth.
      body["thinking"] = {{"type", on ? "enabled" : "disabled"}};
      if (on) body["reasoning_effort"] = "high";
      break;
    case OpenAiVendor::glm:
      // https://docs.z.ai/guides/capabilities/thinking-mode: `thinking.type`
      // enabled/disabled; no documented budget.
      body["thinking"] = {{"type", on ? "enabled" : "disabled"}};
      break;
    case OpenAiVendor::gemini:
      // https://ai.google.dev/gemini-api/docs/openai (Thinking): reasoning_effort
      // low/medium/high, and "none" turns thinking off.
      body["reasoning_effort"] = on ? "high" : "none";
      break;
    case OpenAiVendor::openai:
      // https://platform.openai.com/docs/api-reference/chat/create: reasoning_effort
      // is for reasoning models only (low/medium/high); there is no "off", so
      // "low" is the least reasoning asked for. Other models take nothing.
      if (openai_reasoning_model(model)) body["reasoning_effort"] = on ? "high" : "low";
      break;
    case OpenAiVendor::qwen:
      // https://www.alibabacloud.com/help/en/model-studio/deep-thinking:
      // `enable_thinking` true/false, `thinking_budget` caps its tokens.
      body["enable_thinking"] = on;
      if (on && budget_tokens && *budget_tokens > 0) body["thinking_budget"] = *budget_tokens;
      break;
    case OpenAiVendor::unknown:
      break;  // nothing documented: the provider decides
  }
}

bool OpenAiDialect::returns_reasoning() const {
  // DeepSeek answers 400 when a tool-calling turn's reasoning_content is not
  // passed back (https://api-docs.deepseek.com/guides/thinking_mode, "Tool
  // Calls"); elsewhere it is ignored. Z.ai asks for the thinking to be
  // preserved with the tool results (interleaved thinking, same page as its
  // reasoning switch). The others document no such field in requests.
  return provider == OpenAiVendor::deepseek || provider == OpenAiVendor::glm;
}

const char* OpenAiDialect::max_tokens_field() const {
  // OpenAI replaced max_tokens, which its reasoning models refuse.
  return provider == OpenAiVendor::openai ? "max_completion_tokens" : "max_tokens";
}

}  // namespace zavo::engine::detail
