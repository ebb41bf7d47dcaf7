// The scripts the programmer's tools run on the user's machine, written for
// the shell that runs them there: POSIX sh, or Windows PowerShell (where the
// project's Python is .venv\Scripts\python.exe).
#pragma once

#include <string>
#include <vector>

#include "zavo/engine/host.hpp"

namespace zavo::engine::detail {

// A word the shell takes as it is: nothing in it is interpreted.
std::string quoted_word(CommandShell shell, const std::string& word);

// The project's tests with `runner` (pytest, unittest, node, or python: pytest
// when the project has it, unittest otherwise, the first line of the output
// saying "@@runner <name>"), optionally only `target`.
std::string test_script(CommandShell shell, const std::string& runner, const std::string& target);

// pip's list of the project's environment; "@@sem-venv" when it has none.
std::string package_list_script(CommandShell shell);

// The packages into the project's environment, creating it first if missing.
std::string package_install_script(CommandShell shell, const std::vector<std::string>& packages);

}  // namespace zavo::engine::detail
