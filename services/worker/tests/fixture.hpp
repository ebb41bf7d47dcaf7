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

  // Sends with Host 127.0.0.1:<port> and Origin zavo://app unless overridden.
  Answer call(const std::string& method, const std::string& path,
              const nlohmann::json& body = nullptr,
              http::Headers headers = {{"Origin", "zavo://app"}});
  void authorise(const std::vector<std::string>& folders);
  std::string ws_base() const;
  std::string enc(const std::string& text) const;  // percent-encoding for queries

  std::filesystem::path root_;   // everything of this test
  std::filesystem::path work_;   // authorised folder
  std::filesystem::path other_;  // never authorised
  std::unique_ptr<WorkerApp> app_;
  std::unique_ptr<http::Server> server_;
  uint16_t port_ = 0;
};

}  // namespace zavo::worker::testing
