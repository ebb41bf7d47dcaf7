/*
 * Turns stored settings into a provider client and offers two calls that report failure as JSON:
 * listing a server's models and trying out a profile. ModelProfile::from_json reads the settings
 * leniently, make_provider picks the client by wire format and wraps it with retries, and both
 * JSON calls go through it with their own time limits. The Message factories set the role string
 * that request builders branch on. The helpers in detail parse what providers send back.
 */
#include "zavo/engine/provider.hpp"

#include "http_stream.hpp"
#include "provider_errors.hpp"
#include "providers.hpp"

namespace zavo::engine {

namespace {

// Keeps "not set" apart from a real value: a missing key, a null or a value that will not convert
// (the string "4096" for an int) gives nullopt, so one bad field does not reject the whole
// profile.
template <class T>
std::optional<T> optional_field(const json& j, const char* key) {
  if (!j.contains(key) || j[key].is_null()) return std::nullopt;
  try {
    return j[key].get<T>();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Only a JSON true counts; missing, null, 1 or "true" all read as false.
bool bool_field(const json& j, const char* key) {
  return j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

std::string string_field(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Every client goes out through here, so a wrapper over all wire formats
// (retrying a failed call, say) is added in this one place.
std::unique_ptr<Provider> with_wrappers(std::unique_ptr<Provider> client,
                                        const CallLimits& limits) {
  return detail::with_retries(std::move(client), limits.retry);
}

}  // namespace

Message Message::system(std::string text) {
  Message m;
  m.role = "system";
  m.text = std::move(text);
  return m;
}

Message Message::user(std::string text, std::vector<std::string> images_b64) {
  Message m;
  m.role = "user";
  m.text = std::move(text);
  m.images_b64 = std::move(images_b64);
  return m;
}

Message Message::assistant(std::string text, std::vector<ToolCall> tool_calls,
                           std::vector<ProviderBlock> kept_blocks) {
  Message m;
  m.role = "assistant";
  m.text = std::move(text);
  m.tool_calls = std::move(tool_calls);
  m.kept_blocks = std::move(kept_blocks);
  return m;
}

// `call_id` has to be the id of the assistant's tool call, since that is how a request pairs the
// result with its call.
Message Message::tool_result(std::string call_id, std::string tool_name, std::string text) {
  Message m;
  m.role = "tool";
  m.tool_call_id = std::move(call_id);
  m.tool_name = std::move(tool_name);
  m.text = std::move(text);
  return m;
}

ModelProfile ModelProfile::from_json(const json& j) {
  ModelProfile p;
  if (!j.is_object()) return p;
  p.id = string_field(j, "id");
  p.label = string_field(j, "label");
  // Assigned only when a string is present, so the struct's own default survives; string_field
  // would overwrite it with an empty string.
  if (j.contains("wire_format") && j["wire_format"].is_string()) {
    p.wire_format = j["wire_format"].get<std::string>();
  }
  p.base_url = string_field(j, "base_url");
  p.model = string_field(j, "model");
  p.api_key = string_field(j, "api_key");
  p.supports_vision = bool_field(j, "supports_vision");
  p.supports_web_search = bool_field(j, "supports_web_search");
  p.supports_prompt_cache = bool_field(j, "supports_prompt_cache");
  // Stays optional because unset differs from false: anthropic_body falls back on this value when
  // the request leaves reasoning open.
  p.reasoning_enabled = optional_field<bool>(j, "reasoning_enabled");
  p.reasoning_budget_tokens = optional_field<int>(j, "reasoning_budget_tokens");
  p.context_window_tokens = optional_field<int>(j, "context_window_tokens");
  return p;
}

std::string error_kind_for_status(int status) {
  // Builds the failure with blank details just to read its kind, so the status mapping lives in
  // http_failure alone.
  return detail::http_failure(status, "", "", std::nullopt).kind();
}

std::unique_ptr<Provider> make_provider(const ModelProfile& profile, CallLimits limits) {
  const auto& u = profile.base_url;
  if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) {
    throw std::invalid_argument("Endereço do provedor inválido (use http:// ou https://).");
  }
  if (profile.wire_format == "openai-compatible") {
    return with_wrappers(detail::make_openai(profile, limits), limits);
  }
  if (profile.wire_format == "anthropic") {
    return with_wrappers(detail::make_anthropic(profile, limits), limits);
  }
  if (profile.wire_format == "ollama")
    return with_wrappers(detail::make_ollama(profile, limits), limits);
  throw std::invalid_argument("Formato de protocolo desconhecido: " + profile.wire_format);
}

json discover_models(const std::string& wire_format, const std::string& base_url,
                     const std::string& api_key) {
  // The profile has no model name, because a listing needs only the address, the format and the
  // key.
  ModelProfile p;
  p.wire_format = wire_format;
  p.base_url = base_url;
  p.api_key = api_key;
  try {
    CallLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.total = std::chrono::seconds(30);
    limits.idle = std::chrono::seconds(20);
    // make_provider sits inside the try too, so a bad address or unknown format also comes back as
    // `error` beside an empty `models` array.
    return json{{"models", make_provider(p, limits)->list_models()}};
  } catch (const std::exception& e) {
    return json{{"models", json::array()}, {"error", e.what()}};
  }
}

json test_profile(const ModelProfile& profile) {
  try {
    CallLimits limits;
    limits.total = std::chrono::seconds(60);
    // std::min only lowers the limits: a configured single attempt stays at one.
    limits.idle = std::chrono::seconds(45);
    // Someone waits at the button: one more try at most, never minutes.
    limits.retry.attempts = std::min(limits.retry.attempts, 2);
    limits.retry.total = std::min(limits.retry.total, std::chrono::milliseconds(20000));
    auto provider = make_provider(profile, limits);
    ChatRequest req;
    req.max_tokens = 64;
    req.reasoning = false;
    req.messages.push_back(Message::user("Responda apenas: ok"));
    ChatResult r = provider->chat(req, {}, {});
    // A reply holding only reasoning still proves the connection works, so it passes as ok, with
    // reasoning_obeyed false.
    std::string text = r.text.empty() ? r.thinking : r.text;
    if (text.empty()) {
      // Unlike the two handlers below, this failure carries no `error_kind`.
      return json{{"ok", false}, {"response", ""}, {"error", "O modelo respondeu sem texto."}};
    }
    // Asked not to reason, a model that still sends its reasoning ignores the setting.
    return json{{"ok", true},
                {"response", text},
                {"error", nullptr},
                {"reasoning_obeyed", r.thinking.empty()}};
  } catch (const ProviderError& e) {
    return json{{"ok", false}, {"response", ""}, {"error", e.what()}, {"error_kind", e.kind()}};
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"response", ""}, {"error", e.what()}, {"error_kind", "other"}};
  }
}

namespace detail {

// Empty text means a call without arguments and gives {}. Parsing with exceptions off makes broken
// text such as {"a":1 come back discarded, which is then thrown as a cut stream instead of running
// a tool with partial arguments.
json parse_arguments(const std::string& text) {
  if (text.empty()) return json::object();
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    throw cut_stream("os argumentos de uma chamada de ferramenta chegaram incompletos");
  }
  // Whole JSON that is no object (null, say) reads as no arguments.
  return j.is_object() ? j : json::object();
}

// Never fails on the shape of the answer: a body that is not the expected JSON gives an empty
// list, and odd entries are skipped. With list "data" and field "id",
// {"data":[{"id":"a"},{"id":7}]} yields just "a".
std::vector<std::string> names_in_listing(const std::string& body, const char* list,
                                          const char* field) {
  auto j = json::parse(body, nullptr, false);
  std::vector<std::string> out;
  if (!j.is_object() || !j.contains(list) || !j[list].is_array()) return out;
  for (const auto& m : j[list]) {
    if (m.is_object() && m.contains(field) && m[field].is_string()) {
      out.push_back(m[field].get<std::string>());
    }
  }
  return out;
}

}  // namespace detail

}  // namespace zavo::engine
