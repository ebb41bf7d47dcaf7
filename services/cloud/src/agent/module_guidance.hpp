// What the agent is told about the module the user chose for a task: its
// name, and for the modules with tools of their own, how a good run of their
// requests goes.
#pragma once

#include <string>

namespace zavo::cloud {

std::string module_guidance(const std::string& module_id);

}  // namespace zavo::cloud
