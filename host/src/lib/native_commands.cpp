#include "lib/native_commands.hpp"

#include <algorithm>
#include <filesystem>

namespace zavo {

std::string explorer_select_argument(const std::string& caminho) {
  std::string windows_path = caminho;
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  return "/select,\"" + windows_path + "\"";
}

std::optional<std::string> revelar_na_pasta(FileManager& file_manager, const std::string& caminho) {
  std::error_code error;
  // Follows links; any failure (missing, denied, not a path) reads the same.
  const bool exists = !caminho.empty() && std::filesystem::exists(caminho, error);
  if (error || !exists) {
    return "Caminho não encontrado";
  }
  return file_manager.show_item(caminho);
}

}  // namespace zavo
