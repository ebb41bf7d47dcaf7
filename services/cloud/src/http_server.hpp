#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app.hpp"

namespace zavo::http {
class Server;
}

namespace zavo::cloud {

// Serves a CloudApp over HTTP: origin and Host guards, the worker channel's
// WebSocket, plain answers and event streams.
class CloudHttpServer {
 public:
  CloudHttpServer(CloudApp& app, std::string host, std::uint16_t port);
  ~CloudHttpServer();
  CloudHttpServer(const CloudHttpServer&) = delete;
  CloudHttpServer& operator=(const CloudHttpServer&) = delete;

  void start();
  void stop();
  [[nodiscard]] std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::cloud
