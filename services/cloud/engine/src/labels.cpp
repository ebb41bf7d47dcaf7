/*
 * Looks a tool up in the registry for its label; unknown names get "processando".
 */
#include "tools/registry.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::engine {

std::string tool_label(const std::string& tool_name) {
  const detail::Tool* tool = detail::every_tool().find(tool_name);
  return tool == nullptr ? "processando" : tool->label;
}

}  // namespace zavo::engine
