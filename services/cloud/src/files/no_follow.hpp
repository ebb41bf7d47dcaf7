// Walking down from an open folder one name at a time without following
// symbolic links: a folder swapped for a link between a check and a write
// cannot lead the write out of the folder.
#pragma once

#include <filesystem>
#include <string>

namespace zavo::cloud {

// An open file descriptor, closed at destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Opens `root`, a folder given by its canonical path.
UniqueFd open_root(const std::filesystem::path& root);

// Opens the folder `relative` below the open folder `from`, each name
// without following links. With `create`, missing folders are made. Throws
// PathRefused when a name on the way is a symbolic link, and
// std::system_error with the errno otherwise (ENOENT: missing, ENOTDIR: a
// file on the way). `shown` is the path to name in the refusal.
UniqueFd open_folder_below(int from, const std::filesystem::path& relative, bool create,
                           const std::filesystem::path& shown);

}  // namespace zavo::cloud
