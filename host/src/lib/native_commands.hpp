#pragma once
// The host's two commands of its own.
#include <optional>
#include <string>

#include "lib/platform.hpp"
#include "lib/worker_supervision.hpp"

namespace zavo {

// The "explorer" argument that selects the item: /select,"C:\path\file".
std::string explorer_select_argument(const std::string& caminho);

// nullopt on success, else the error text the interface shows.
std::optional<std::string> revelar_na_pasta(FileManager& file_manager, const std::string& caminho);

}  // namespace zavo
