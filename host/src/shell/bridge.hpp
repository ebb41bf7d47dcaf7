#pragma once
// The message bridge: decodes a call from the page, checks it against the
// grant, validates its arguments and dispatches it to a host command or a
// plug-in. Knows nothing of GTK, so it is tested on its own.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/grant.hpp"
#include "shell/call.hpp"
#include "shell/plugin.hpp"

namespace zavo::shell {

struct Command {
  std::string name;
  std::vector<std::string> string_args;  // required, each a string
  std::function<CallResult(const nlohmann::json& args)> run;
};

class Bridge {
 public:
  explicit Bridge(Grant grant) : grant_(std::move(grant)) {}

  void add_command(Command command);
  void add_plugin(std::shared_ptr<Plugin> plugin);

  // `message` is the page's JSON text: {"cmd": "...", "args": {...}}.
  void dispatch(const CallOrigin& origin, std::string_view message, const Reply& reply) const;

  // Scripts of every plug-in, for the host's own pages.
  std::vector<std::string> page_scripts() const;

  const Grant& grant() const { return grant_; }

 private:
  Grant grant_;
  std::map<std::string, Command, std::less<>> commands_;
  std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
};

// The not-allowed answer of a refused call.
std::string not_allowed_error(std::string_view operation);

// The script that gives the host's own pages `window.__ZAVO_HOST__`. Its calls
// reach the relay, not the message handler itself.
std::string bridge_page_script();

// The relay, for a script world of its own in the host's own top frame: the
// only place where the message handler exists. It passes the page's calls on,
// naming the address of the frame it runs in.
std::string bridge_relay_script(std::string_view handler_name);

// The address of the frame that sent `message`, as the relay names it; empty
// when it names none.
std::string calling_frame(std::string_view message);

}  // namespace zavo::shell
