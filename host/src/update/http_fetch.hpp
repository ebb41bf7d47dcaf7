#pragma once
// The updater's two requests over libcurl: the manifest, read into memory with
// a small cap, and the installer, streamed to a file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zavo::update {

struct TextResponse {
  int status = 0;
  std::string body;
  std::string error;  // transport failure; empty when an answer came
};

TextResponse fetch_text(const std::string& url, std::size_t max_bytes,
                        std::chrono::seconds timeout);

struct DownloadSink {
  // The size from the response, nullopt when the server sent none.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t bytes)> received;  // each piece written to the file
};

// Which bound of DownloadBounds ended a download.
enum class ExceededBound { none, size, total_time, low_speed };

struct DownloadOutcome {
  int status = 0;
  std::uint64_t bytes = 0;  // written to the file
  ExceededBound exceeded = ExceededBound::none;
  std::string error;  // transport or file failure; empty on a complete answer
};

// What a download may cost: the bytes it may write, the time it may take in
// all, and the slowest pace it may keep for a whole window before it is
// taken for a stalled (or deliberately slow) server.
struct DownloadBounds {
  std::uint64_t max_bytes = 0;
  std::chrono::seconds total_time{0};
  std::uint32_t low_speed_bytes_per_second = 0;
  std::chrono::seconds low_speed_window{0};
};

// Writes the body to `path` (created or truncated) as it arrives, never more
// than `bounds.max_bytes`. `started` runs once, before the first piece, and
// only for a successful status.
DownloadOutcome download_to_file(const std::string& url, const std::string& path,
                                 const DownloadSink& sink, const DownloadBounds& bounds);

}  // namespace zavo::update
