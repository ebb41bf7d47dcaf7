#pragma once
// The Explorer command line that shows an item selected, for the file
// manager and its tests.
#include <string>

namespace zavo {

// `explorer.exe /select,"C:\…"` for `path` made absolute and normal; empty
// when the path cannot be made absolute.
std::wstring explorer_command_line(const std::string& path);

}  // namespace zavo
