#pragma once
// Hands the page the secret the local worker demands (lib/worker_token.hpp).
// Only the grant's pages reach it: the main window, served by the host, top
// frame; a page of another origin shown there gets nothing.
#include <string>

#include "shell/plugin.hpp"

namespace zavo::shell {

class WorkerTokenPlugin final : public Plugin {
 public:
  explicit WorkerTokenPlugin(std::string token) : token_(std::move(token)) {}

  std::string_view name() const override { return "worker"; }
  bool call(std::string_view operation, const nlohmann::json&, Reply reply) override {
    if (operation != "token") return false;
    reply(CallResult::success(token_));
    return true;
  }

 private:
  std::string token_;
};

}  // namespace zavo::shell
