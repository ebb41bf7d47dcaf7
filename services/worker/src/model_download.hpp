// The name model's download. It runs on a thread of its own, so that its
// progress can be asked for while it runs and a caller that goes away does not
// cut it short; the file is handed over only once it has fully arrived.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zavo::worker {

class ModelDownload {
 public:
  // Verifies and installs the whole file; throws std::runtime_error with a
  // message for the user when it refuses it.
  using Install = std::function<void(const std::string& data)>;

  // Of the download under way; all zero when none runs.
  struct Status {
    bool running = false;
    std::size_t received = 0;
    std::size_t total = 0;  // 0 while unknown
  };

  struct Outcome {
    bool installed = false;
    std::string error;  // empty when installed
  };

  ModelDownload();
  ~ModelDownload();  // a download still running installs nothing afterwards
  ModelDownload(const ModelDownload&) = delete;
  ModelDownload& operator=(const ModelDownload&) = delete;

  // Starts a download of `url` unless one is running, and waits for the one
  // running to end.
  Outcome run(const std::string& url, Install install);
  Status status() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zavo::worker
