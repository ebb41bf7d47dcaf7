// Prints the page's bridge script, both web views' relays and an answer in the
// WebView2 wire format, as one JSON object, for relay_test.mjs to run.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "shell/relay_script.hpp"
#include "shell/webview2_rules.hpp"

int main() {
  using namespace zavo::shell;
  const nlohmann::json scripts = {
      {"page", bridge_page_script()},
      {"webkit", bridge_relay_script("zavo")},
      {"webview2", webview2::relay_script({"zavo://app"})},
      {"webview2_answer_ok", webview2::relay_answer(1, CallResult::success({{"pronto", true}}))},
      {"webview2_answer_failed",
       webview2::relay_answer(2, CallResult::failure("Operação não permitida: x"))},
      {"host_event", host_event_script({{"channel", 3}, {"message", "a\"b"}})},
  };
  std::puts(scripts.dump().c_str());
}
