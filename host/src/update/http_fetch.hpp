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

struct DownloadOutcome {
  int status = 0;
  std::uint64_t bytes = 0;
  std::string error;  // transport or file failure; empty on a complete answer
};

// Writes the body to `path` (created or truncated) as it arrives. `started`
// runs once, before the first piece, and only for a successful status.
DownloadOutcome download_to_file(const std::string& url, const std::string& path,
                                 const DownloadSink& sink);

}  // namespace zavo::update
