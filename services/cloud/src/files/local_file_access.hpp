// The service's own disk in direct mode, for one account.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_access.hpp"
#include "files/no_follow.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

// Reaches only paths below `roots` and outside `excluded` (the service's own
// data). Every call walks from the root one name at a time without following
// symbolic links, so what was checked is what gets touched. Refusals throw
// PathRefused.
class LocalFileAccess final : public FileAccess {
 public:
  LocalFileAccess(std::vector<std::filesystem::path> roots,
                  std::vector<std::filesystem::path> excluded);

  std::optional<std::string> read(const std::string& path) override;
  // Reads the file's first 64 KiB and the piece asked for, nothing more.
  std::optional<text::Slice> read_slice_noting(const std::string& path, std::uint64_t offset,
                                               std::size_t max_bytes,
                                               ProtectionFindings& found) override;
  void write_atomic(const std::string& path, const std::string& bytes) override;
  void remove(const std::string& path) override;
  std::vector<FileEntry> list(const std::string& dir) override;
  void make_dir(const std::string& path) override;

  // Throws PathRefused when `path` is out of reach and std::runtime_error
  // when it is not an existing folder.
  void require_folder(const std::string& path);
  // Removes what writes cut short left directly inside `folder`: files with
  // the temporary names of files::write_atomic only. Returns how many went.
  std::size_t remove_write_leftovers(const std::string& folder);
  void remove_write_leftovers_of(const std::string& path) override;

 private:
  struct Place {
    std::filesystem::path path;      // absolute, lexically normal
    std::filesystem::path root;      // the open folder that holds it
    std::filesystem::path relative;  // from the root; "." for the root itself
  };
  Place place(const std::string& raw) const;
  // The regular file at `path`, opened without following links; nullopt
  // when it does not exist.
  std::optional<UniqueFd> open_file(const std::string& path) const;

  paths::FolderSet roots_;
  paths::FolderSet excluded_;
};

}  // namespace zavo::cloud
