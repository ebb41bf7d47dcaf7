#pragma once
// Checks the update endpoint, downloads the installer to a file and verifies
// its signature. Blocking calls: the plug-in runs them off the event loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zavo::update {

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;  // as compiled in (Base64 of the key file)
  std::string current_version;
  std::vector<std::string> targets;
  bool allow_loopback_http = false;  // test builds only
  std::string download_dir;          // a folder of the download is made inside
};

struct FoundUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw;
  std::string url;
  std::string signature;
};

struct CheckResult {
  std::optional<FoundUpdate> update;  // none: no newer release
  std::string error;                  // non-empty: the check failed
};

CheckResult check_for_update(const UpdaterSettings& settings);

// Why the updater refuses an address; nullopt when it may use it.
std::optional<std::string> address_problem(const std::string& url, bool allow_loopback_http);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

struct DownloadResult {
  std::string path;   // the verified installer
  std::string error;  // non-empty: nothing usable was kept
};

// "Started", then "Progress" per chunk, then "Finished" once the file is
// complete; the signature is checked after that, and a file that fails it is
// deleted before the error is returned.
DownloadResult download_update(const UpdaterSettings& settings, const FoundUpdate& update,
                               const DownloadEvents& events);

// Gathers received pieces into chunks of at least `threshold` bytes, so the
// page gets a few events per second rather than one per network read.
class ChunkBatcher {
 public:
  explicit ChunkBatcher(std::size_t threshold) : threshold_(threshold) {}
  // The chunk to report now, if the pending bytes reached the threshold.
  std::optional<std::size_t> add(std::size_t bytes);
  // What is left to report at the end.
  std::optional<std::size_t> flush();

 private:
  std::size_t threshold_;
  std::size_t pending_ = 0;
};

}  // namespace zavo::update
