// Clean-up at start of the temporary files that writes cut short left.
#pragma once

#include <cstddef>
#include <filesystem>

#include "channel/channel_hub.hpp"
#include "db/database.hpp"

namespace zavo::cloud {

// Removes the temporary files of atomic writes (their exact names only) from
// the folders where the service writes: beside the files of the changes it
// knows, on its own disk and within each account's reach, and in its data
// folder. Returns how many went.
std::size_t remove_write_leftovers(Database& db, const ChannelHub& channel,
                                   const std::filesystem::path& data_dir);

}  // namespace zavo::cloud
