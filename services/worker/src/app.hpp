// The worker's HTTP/WebSocket surface: guards (Host, CORS) and every route,
// wired to the components that do the work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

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

  AppOptions options_;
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
