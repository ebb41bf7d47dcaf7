// A worker on an ephemeral loopback port with its own data folder and work
// folders, spoken to over real HTTP.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app.hpp"
#include "zavo/client.hpp"
#include "zavo/server.hpp"

namespace zavo::worker::testing {

struct Answer {
  int status = 0;
  nlohmann::json body;
  http::Headers headers;
  std::string raw;
};

class WorkerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends with Host 127.0.0.1:<port>, Origin zavo://app unless overridden,
  // and the access token unless `headers` has an Authorization of its own.
  Answer call(const std::string& method, const std::string& path,
              const nlohmann::json& body = nullptr,
              http::Headers headers = {{"Origin", "zavo://app"}});
  // The same without adding the access token.
  Answer send(const std::string& method, const std::string& path,
              const nlohmann::json& body = nullptr,
              http::Headers headers = {{"Origin", "zavo://app"}});
  // Set up before SetUp() builds the worker.
  virtual void adjust(AppOptions&) {}
  void authorise(const std::vector<std::string>& folders);
  std::string ws_base() const;
  std::string enc(const std::string& text) const;  // percent-encoding for queries

  std::filesystem::path root_;   // everything of this test
  std::filesystem::path work_;   // authorised folder
  std::filesystem::path other_;  // never authorised
  // What the desktop program would have handed the worker for this run.
  std::string token_ = std::string(64, 'a').replace(0, 12, "teste-chave-");
  std::unique_ptr<WorkerApp> app_;
  std::unique_ptr<http::Server> server_;
  uint16_t port_ = 0;
};

}  // namespace zavo::worker::testing
