#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zavo::cloud {

struct DownloadResult {
  bool ok = false;
  std::string error;   // a message for the log when not ok
  std::string sha256;  // hex digest of what was written
  std::int64_t bytes = 0;
};

// Streams `url` (http or https) into `target`, hashing as it writes.
// `progress(done, total)` is called as bytes arrive (total 0 when unknown);
// returning false stops the transfer. Gives up on a transfer that stalls.
DownloadResult download_file(const std::string& url, const std::filesystem::path& target,
                             std::int64_t max_bytes,
                             const std::function<bool(std::int64_t, std::int64_t)>& progress);

// Hex SHA-256 of a file, read in pieces; empty when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

}  // namespace zavo::cloud
