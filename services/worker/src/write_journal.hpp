// The folders where the worker wrote users' files, kept in its data folder so
// that a start after a kill can remove what a write cut short left there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace zavo::worker {

class WriteJournal {
 public:
  explicit WriteJournal(std::filesystem::path data_dir);

  // At start: removes the temporary files of cut writes (their exact names
  // only) from every recorded folder and from the data folder, then forgets
  // the folders. Returns how many files went.
  std::size_t recover();
  // Before a write into `folder`; records it once.
  void note(const std::filesystem::path& folder);

 private:
  std::filesystem::path data_dir_;
  std::filesystem::path file_;
  std::mutex mutex_;
  std::set<std::string> folders_;
};

}  // namespace zavo::worker
