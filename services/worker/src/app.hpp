// The worker's HTTP/WebSocket surface: guards (Host, CORS) and every route,
// wired to the components that do the work.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "access_token.hpp"
#include "channel.hpp"
#include "folder_lister.hpp"
#include "folders.hpp"
#include "model_download.hpp"
#include "protection_service.hpp"
#include "terminal.hpp"
#include "write_journal.hpp"
#include "zavo/router.hpp"
#include "zavo/security.hpp"

namespace zavo::worker {

inline constexpr uint16_t kDefaultPort = 8765;

struct AppOptions {
  uint16_t port = kDefaultPort;  // the port the Host header must name
  std::filesystem::path data_dir;
  // The secret every request must show (see access_token.hpp).
  std::string access_token;
  // A terminal session without a socket for this long is ended.
  std::chrono::milliseconds terminal_idle_timeout = kTerminalIdleTimeout;
};

class WorkerApp {
 public:
  explicit WorkerApp(AppOptions options);
  ~WorkerApp();

  http::Reply handle(const http::Request& request);
  void set_port(uint16_t port) { options_.port = port; }
  void shutdown();  // ends terminal sessions and the channel

 private:
  void add_routes();
  std::filesystem::path protection_folder(const http::Request& request, const nlohmann::json* body);

  std::optional<http::Response> refuse_without_token(const http::Request& request) const;

  AppOptions options_;
  AccessToken access_;
  http::OriginPolicy origins_;
  FolderGuard folders_;
  FolderLister lister_;
  ProtectionService protection_;
  ModelDownload model_download_;
  WriteJournal journal_;
  TerminalManager terminals_;
  Channel channel_;
  http::Router router_;
};

}  // namespace zavo::worker
