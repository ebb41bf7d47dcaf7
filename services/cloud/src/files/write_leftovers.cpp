/*
 * Collects the folders of staged changes per user, then sweeps the data folder and those folders
 * through each user's own file access.
 */
#include "files/write_leftovers.hpp"

#include <map>
#include <set>
#include <string>

#include "zavo/files.hpp"

namespace zavo::cloud {

namespace fs = std::filesystem;

std::size_t remove_write_leftovers(Database& db, const ChannelHub& channel,
                                   const fs::path& data_dir) {
  // The sets drop duplicates: ten changed files in one folder cause one sweep.
  std::map<std::string, std::set<std::string>> folders_by_user;
  for (const auto& row :
       db.query("SELECT DISTINCT user_id, path FROM staged_changes WHERE path IS NOT NULL")) {
    folders_by_user[row.text(0)].insert(fs::path(row.text(1)).parent_path().string());
  }
  std::size_t removed = files::remove_write_leftovers(data_dir);
  for (const auto& [user_id, folders] : folders_by_user) {
    auto direct = channel.direct_files(user_id);
    // Users without direct file access are skipped.
    if (!direct) continue;
    for (const auto& folder : folders) removed += direct->remove_write_leftovers(folder);
  }
  return removed;
}

}  // namespace zavo::cloud
