// Folder listings on Windows: FindFirstFileExW gives names, types and sizes in
// one pass, so there is nothing to remember between listings.
#include <windows.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "folder_lister.hpp"
#include "fs_ops.hpp"
#include "zavo/http.hpp"
#include "zavo/win_text.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using http::HttpError;

struct FolderLister::Impl {
  Options options;
};

FolderLister::FolderLister() : FolderLister(Options{}) {}
FolderLister::FolderLister(Options options) : impl_(std::make_unique<Impl>(Impl{options})) {}
FolderLister::~FolderLister() = default;

std::size_t FolderLister::remembered_folders() const { return 0; }

std::string FolderLister::list(const fs::path& dir, Report* report) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw HttpError(400, "O caminho não é uma pasta.");
  struct Entry {
    std::string name;
    bool is_dir = false;
    std::uintmax_t size = 0;
  };
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = (dir / L"*").wstring();
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return R"({"entries":[]})";
    throw HttpError(403, "Sem permissão para ler a pasta.");
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    Entry entry;
    entry.name = win::narrow(name);
    entry.is_dir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!entry.is_dir) {
      entry.size = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    entries.push_back(std::move(entry));
  } while (entries.size() < fsops::kListLimit && ::FindNextFileW(search, &found));
  ::FindClose(search);

  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.name < b.name;
  });
  std::string prefix = win::narrow(dir.wstring());
  if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix += '\\';
  nlohmann::json listed = nlohmann::json::array();
  for (const auto& e : entries) {
    listed.push_back({{"name", e.name},
                      {"path", prefix + e.name},
                      {"type", e.is_dir ? "dir" : "file"},
                      {"size", e.size}});
  }
  if (report != nullptr) *report = Report{};
  return nlohmann::json{{"entries", std::move(listed)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zavo::worker
