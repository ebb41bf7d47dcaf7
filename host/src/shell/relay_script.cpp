#include "shell/relay_script.hpp"

namespace zavo::shell {

namespace {
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

// The page and the relay share only the DOM: calls and answers travel as JSON
// text in window events, which a frame of another origin cannot raise here.
std::string relay_script(std::string_view connect) {
  return R"JS((() => {
  const answer = (id, text) =>
    window.dispatchEvent(
      new CustomEvent("zavo:host-answer", { detail: JSON.stringify({ id, text }) }),
    );
  const post = ()JS" +
         std::string(connect) + R"JS()(answer);
  if (!post) return;
  window.addEventListener("zavo:host-call", (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || typeof call !== "object") return;
    post(call);
  });
})();)JS";
}

std::string host_event_script(const nlohmann::json& detail) {
  return "window.dispatchEvent(new CustomEvent('zavo:host-event', { detail: " +
         nlohmann::json(dump(detail)).dump() + " }));";
}

}  // namespace zavo::shell
