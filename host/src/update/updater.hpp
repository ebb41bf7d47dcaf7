#pragma once
// Checks the update endpoint, downloads the installer to a file and verifies
// its signature. Blocking calls: the plug-in runs them off the event loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zavo::update {

// What one download may cost, whatever the server says or does. The manifest
// announces each file's size; the ceiling caps any announcement.
struct DownloadLimits {
  std::uint64_t ceiling_bytes = std::uint64_t{512} << 20;
  std::chrono::seconds total_time = std::chrono::minutes(30);
  // Slower than this for a whole window: stalled, or a server that trickles.
  std::uint32_t low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_window{30};
};

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;  // as compiled in (Base64 of the key file)
  std::string current_version;
  std::vector<std::string> targets;
  bool allow_loopback_http = false;  // test builds only
  std::string download_dir;          // a folder of the download is made inside
  DownloadLimits limits{};
};

struct FoundUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw;
  std::string url;
  std::string signature;
  std::uint64_t size = 0;  // announced by the manifest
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

// The version a release's signature names in its trusted comment, which the
// release script writes as "zavo-desktop <version> <file name>"; nullopt when
// the comment has another form. Signed, so it binds the file to its version.
std::optional<std::string> signed_release_version(std::string_view trusted_comment);

// Why `size` bytes cannot be downloaded into a folder with `available` bytes
// free under `limits`; nullopt when they can.
std::optional<std::string> size_problem(std::uint64_t size, std::uint64_t available,
                                        const DownloadLimits& limits);

// "Started", then "Progress" per chunk, then "Finished" once the file is
// complete. Before a byte is fetched the signature must name this update's
// version, newer than the running one, and the size must fit; the file is
// then checked against the signature, and a file that fails is deleted
// before the error is returned.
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
