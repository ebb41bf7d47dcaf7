#pragma once
// The part of the Windows window that needs no web view runtime, so it is
// tested on every system: which requests the host's scheme answers, whose
// messages count as the host page's, and the relay's wire format.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/grant.hpp"
#include "shell/call.hpp"

namespace zavo::shell::webview2 {

// The asset path ("/index.html") that a request on the host's own origin
// names; nullopt for every other address. Query and fragment are dropped.
std::optional<std::string> app_asset_path(const std::string& uri);

// Response headers for a served asset.
std::string asset_headers(const std::string& mime_type);

// The origin a message is checked as: the sending document's origin while the
// view still shows a page of that origin, else "null".
CallOrigin call_origin(const std::string& window_label, const std::string& source_uri,
                       const std::string& shown_uri);

// A call as the relay posts it: {"id": n, "cmd": "...", "args": {...}}.
struct RelayCall {
  std::uint64_t id = 0;
  std::string message;  // {"cmd", "args"} as the bridge reads it
};
// nullopt unless the text is a JSON object with a positive integer id.
std::optional<RelayCall> parse_relay_call(std::string_view text);

// The answer the relay hands back to the waiting call.
std::string relay_answer(std::uint64_t id, const CallResult& result);

// The relay for the host's top frame (WebView2 gives `chrome.webview` to the
// top frame only): passes the page's calls to the host and its answers back.
// It stays inert on a page of any other origin.
std::string relay_script(const std::vector<std::string>& host_origins);

}  // namespace zavo::shell::webview2
