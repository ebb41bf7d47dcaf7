/*
 * Takes a call's JSON text through decoding, shape checks and the grant to a plug-in or a host
 * command. Names starting with `plugin:` go to a plug-in, which may keep the reply and answer
 * later; other names run a host command, answered before `dispatch` returns. Refusals are replies
 * too, so the page's promise settles. On the page's side, one script numbers the calls and matches
 * answers by id, while the relay posts them to the message handler.
 */
#include "shell/bridge.hpp"

#include <utility>

#include "shell/relay_script.hpp"

namespace zavo::shell {

using nlohmann::json;

std::string not_allowed_error(std::string_view operation) {
  return "Operação não permitida: " + std::string(operation);
}

void Bridge::add_command(Command command) {
  // The key is a copy, so the stored command keeps its own name; adding the same name again
  // replaces the earlier command.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

void Bridge::add_plugin(std::shared_ptr<Plugin> plugin) {
  // `std::move` is only a cast here: the pointer is emptied inside the map, after `name()` has
  // been read for the key.
  plugins_.insert_or_assign(std::string(plugin->name()), std::move(plugin));
}

std::vector<std::string> Bridge::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& [name, plugin] : plugins_) {
    for (auto& script : plugin->page_scripts()) scripts.push_back(std::move(script));
  }
  return scripts;
}

void Bridge::dispatch(const CallOrigin& origin, std::string_view message,
                      const Reply& reply) const {
  // With exceptions off, malformed JSON comes back as a discarded value, caught by the next test.
  json call = json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
      !call["cmd"].is_string()) {
    reply(CallResult::failure("Chamada inválida"));
    return;
  }
  const std::string cmd = call["cmd"].get<std::string>();
  json args = call.value("args", json::object());
  // Missing and null arguments both become an empty object, so the code below can look up keys
  // without testing for them.
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply(CallResult::failure("Argumentos inválidos para o comando " + cmd));
    return;
  }

  constexpr std::string_view kPluginPrefix = "plugin:";
  if (std::string_view(cmd).starts_with(kPluginPrefix)) {
    // The grant sees the full name before any lookup, so a refused caller gets the same answer
    // whether or not the plug-in exists.
    if (!grant_.allows(origin, cmd)) {
      reply(CallResult::failure(not_allowed_error(cmd)));
      return;
    }
    const std::string_view rest = std::string_view(cmd).substr(kPluginPrefix.size());
    // For `plugin:app|version`, `rest` is `app|version` and `bar` is 3, giving plug-in `app` and
    // operation `version`.
    const auto bar = rest.find('|');
    const auto plugin =
        bar == std::string_view::npos ? plugins_.end() : plugins_.find(rest.substr(0, bar));
    // Without a bar the plug-in is `end()`, and the short circuit keeps `bar + 1` from being used.
    // A plug-in that returns false must not have replied, or the call would be answered twice.
    if (plugin == plugins_.end() || !plugin->second->call(rest.substr(bar + 1), args, reply)) {
      reply(CallResult::failure("Comando desconhecido: " + cmd));
    }
    return;
  }

  if (!grant_.allows_host_command(origin)) {
    reply(CallResult::failure(not_allowed_error(cmd)));
    return;
  }
  const auto found = commands_.find(cmd);
  if (found == commands_.end()) {
    reply(CallResult::failure("Comando desconhecido: " + cmd));
    return;
  }
  // Checks the declared arguments only; extra ones reach `run` untouched.
  for (const auto& arg : found->second.string_args) {
    if (!args.contains(arg) || !args[arg].is_string()) {
      reply(CallResult::failure("Argumento inválido `" + arg + "` do comando `" + cmd +
                                "`: esperado um texto"));
      return;
    }
  }
  reply(found->second.run(args));
}

std::string calling_frame(std::string_view message) {
  const json call = json::parse(message, nullptr, false);
  // A discarded parse result is not an object either, so malformed text also yields an empty
  // address.
  if (!call.is_object()) return {};
  const auto frame = call.find("frame");
  return frame != call.end() && frame->is_string() ? frame->get<std::string>() : std::string();
}

// The page's side of the relay (shell/relay_script.hpp).
std::string bridge_page_script() {
  // `invoke` parks its settle function under a fresh id before sending the event, so even an
  // immediate answer finds it. Settling removes the id, and a repeated answer is ignored. The
  // early return keeps a second run from failing on the locked property.
  return R"JS((() => {
  if (window.__ZAVO_HOST__) return;
  const pending = new Map();
  let next = 0;
  window.addEventListener("zavo:host-answer", (event) => {
    let answer;
    try {
      answer = JSON.parse(event.detail);
    } catch {
      return;
    }
    const settle = pending.get(answer && answer.id);
    if (!settle) return;
    pending.delete(answer.id);
    settle(answer.text);
  });
  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      pending.set(id, (text) => {
        const answer = JSON.parse(text);
        if (answer.ok) resolve(answer.value);
        else reject(answer.error);
      });
      const detail = JSON.stringify({ id, cmd, args: args ?? {} });
      window.dispatchEvent(new CustomEvent("zavo:host-call", { detail }));
    });
  Object.defineProperty(window, "__ZAVO_HOST__", {
    value: Object.freeze({ invoke }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();)JS";
}

// WebKit's script-message handler answers each call's message itself; the
// call names the frame it comes from.
std::string bridge_relay_script(std::string_view handler_name) {
  // `dump()` writes the handler name as a quoted literal, so quotes or backslashes in it stay part
  // of the name. A rejected post is turned into a failure answer, or the page's promise would stay
  // pending.
  return relay_script(R"JS((answer) => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[)JS" +
                      json(std::string(handler_name)).dump() + R"JS(];
    if (!handler) return undefined;
    return (call) => {
      const message = JSON.stringify({ cmd: call.cmd, args: call.args, frame: location.href });
      handler.postMessage(message).then(
        (text) => answer(call.id, text),
        (error) => answer(call.id, JSON.stringify({ ok: false, error: String(error) })),
      );
    };
  })JS");
}

}  // namespace zavo::shell
