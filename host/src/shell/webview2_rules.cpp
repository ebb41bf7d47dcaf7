/*
 * Holds the decisions of the WebView2 window as plain functions over strings and JSON. Addresses
 * are judged by origin, both for serving assets and for naming a message's sender. A call arrives
 * as JSON text, is reduced to an id and a message for the bridge, and its result goes back under
 * the same id.
 */
#include "shell/webview2_rules.hpp"

#include "lib/config.hpp"
#include "lib/open_target.hpp"
#include "shell/page_origin.hpp"
#include "shell/relay_script.hpp"

namespace zavo::shell::webview2 {

namespace {
std::string dump(const nlohmann::json& value) {
  // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
  // would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::optional<std::string> app_asset_path(const std::string& uri) {
  if (origin_of(uri) != config::kAppOrigin) return std::nullopt;
  const auto parsed = parse_url(uri);
  if (!parsed) return std::nullopt;
  return parsed->path;
}

std::string asset_headers(const std::string& mime_type) {
  return "Content-Type: " + mime_type + "\r\nX-Content-Type-Options: nosniff";
}

CallOrigin call_origin(const std::string& window_label, const std::string& source_uri,
                       const std::string& shown_uri) {
  const std::string sender = origin_of(source_uri);
  // A message whose page has been navigated away from by the time it arrives is checked as "null".
  return CallOrigin{window_label, sender == origin_of(shown_uri) ? sender : "null"};
}

std::optional<RelayCall> parse_relay_call(std::string_view text) {
  // Without exceptions, malformed text parses to a discarded value, which fails the is_object test
  // below.
  const auto call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_unsigned()) {
    return std::nullopt;
  }
  const auto id = call["id"].get<std::uint64_t>();
  if (id == 0) return std::nullopt;
  // Missing parts get defaults: {"id":7,"cmd":"x"} gives id 7 and {"args":{},"cmd":"x"}.
  nlohmann::json message = {{"cmd", call.value("cmd", nlohmann::json())},
                            {"args", call.value("args", nlohmann::json::object())}};
  return RelayCall{id, dump(message)};
}

std::string relay_answer(std::uint64_t id, const CallResult& result) {
  nlohmann::json answer = {{"ok", result.ok}};
  if (result.ok) {
    answer["value"] = result.value;
  } else {
    answer["error"] = result.error;
  }
  // The answer is JSON text inside JSON, because the relay passes `text` on as a string. Value 5
  // for call 7 gives {"id":7,"text":"{\"ok\":true,\"value\":5}"}.
  return dump({{"id", id}, {"text", dump(answer)}});
}

// WebView2 gives `chrome.webview` to the top frame only and answers with
// messages of their own, each naming its call.
std::string relay_script(const std::vector<std::string>& host_origins) {
  // The dumped list doubles as a JavaScript array literal. Returning undefined makes the shared
  // relay stop before it listens for calls.
  return shell::relay_script(R"JS((answer) => {
    const hostOrigins = )JS" +
                             dump(host_origins) + R"JS(;
    if (window.top !== window || !hostOrigins.includes(location.origin)) return undefined;
    const webview = window.chrome && window.chrome.webview;
    if (!webview) return undefined;
    webview.addEventListener("message", (event) => {
      if (typeof event.data !== "string") return;
      let reply;
      try {
        reply = JSON.parse(event.data);
      } catch {
        return;
      }
      if (reply && typeof reply === "object") answer(reply.id, reply.text);
    });
    return (call) =>
      webview.postMessage(JSON.stringify({ id: call.id, cmd: call.cmd, args: call.args }));
  })JS");
}

}  // namespace zavo::shell::webview2
