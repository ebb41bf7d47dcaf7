#pragma once
// A plug-in of the window shell: operations addressed as "plugin:<name>|<op>"
// and, optionally, scripts added to the host's own pages.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call.hpp"

namespace zavo::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Returns false for an operation the plug-in does not know.
  virtual bool call(std::string_view operation, const nlohmann::json& args, Reply reply) = 0;
};

}  // namespace zavo::shell
