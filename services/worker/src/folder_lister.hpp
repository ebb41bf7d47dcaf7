// Folder listings for the explorer and the channel.
//
// Nearly all the time of a large listing goes into one stat per file (the
// folder read gives names and types, not sizes). Sizes of plain files in
// large folders on local disks are therefore remembered between listings and
// kept true by inotify: any change to a name in a remembered folder (write,
// truncate, attributes, create, delete, rename) forgets that name, a lost
// event queue forgets everything, and the folder itself is read again on
// every listing so the set of entries is always current. Links, files with
// more than one name (a write through another name raises no event here) and
// network or unknown file systems are always asked afresh.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace zavo::worker {

class FolderLister {
 public:
  struct Options {
    std::size_t min_remembered_files = 1000;  // smaller folders list fast anyway
    std::size_t max_remembered_folders = 8;
  };

  FolderLister();
  explicit FolderLister(Options options);
  ~FolderLister();
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;

  // What one listing cost, for tests and figures.
  struct Report {
    std::size_t sizes_asked = 0;  // stats made (the rest came from memory)
    bool remembered = false;      // the folder's sizes are kept for next time
  };

  // {"entries": [{name, path, type ("dir"|"file"), size}]}, folders first, by
  // name, as JSON text written straight out. `dir` is an authorised canonical
  // path. HttpError 400 when it is not a folder, 403 when it cannot be read.
  std::string list(const std::filesystem::path& dir, Report* report = nullptr);

  // Folders whose file sizes are remembered now (for tests and figures).
  std::size_t remembered_folders() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::worker
