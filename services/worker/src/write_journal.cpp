/*
 * Keeps a set of folder paths as a JSON array on disk, so that a later run knows where to look for
 * interrupted writes. note adds a folder and rewrites the file; recover reads it, sweeps each
 * folder and then deletes it. Both hold mutex_ throughout.
 */
#include "write_journal.hpp"

#include <nlohmann/json.hpp>

#include "zavo/files.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;

WriteJournal::WriteJournal(fs::path data_dir)
    : data_dir_(std::move(data_dir)), file_(data_dir_ / "gravacoes.json") {}

std::size_t WriteJournal::recover() {
  std::lock_guard lock(mutex_);
  std::set<std::string> folders{data_dir_.string(), (data_dir_ / "pastas").string()};
  if (auto text = files::read_file(file_)) {
    // With exceptions off, broken JSON gives a discarded value that is no array, so only the two
    // default folders are swept.
    auto recorded = nlohmann::json::parse(*text, nullptr, false);
    if (recorded.is_array()) {
      for (const auto& folder : recorded) {
        if (folder.is_string()) folders.insert(folder.get<std::string>());
      }
    }
  }
  std::size_t removed = 0;
  for (const auto& folder : folders) removed += files::remove_write_leftovers(folder);
  std::error_code ec;
  fs::remove(file_, ec);
  folders_.clear();
  return removed;
}

void WriteJournal::note(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  // A folder already in the set costs no disk write.
  if (!folders_.insert(folder.string()).second) return;
  files::write_atomic(file_, nlohmann::json(folders_).dump());
}

}  // namespace zavo::worker
