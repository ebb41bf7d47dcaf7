#pragma once
// The relay between the page's bridge script and a web view's message
// channel, one script for every web view. The page raises "zavo:host-call"
// window events and waits for "zavo:host-answer"; the relay, injected into the
// host's top frame, passes each call to the web view and each answer back.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zavo::shell {

// `connect` is the web view's part, the source of a JavaScript function: it
// gets `answer(id, text)`, which hands the answer text of call `id` back to
// the page, and returns `post(call)`, which sends one call {id, cmd, args} to
// the host; or returns nothing where the relay must stay inert.
std::string relay_script(std::string_view connect);

// Raises the window event "zavo:host-event" with `detail` (as JSON text).
std::string host_event_script(const nlohmann::json& detail);

}  // namespace zavo::shell
