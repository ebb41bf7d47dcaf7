/*
 * Answers three fixed queries from strings stored at construction, replying before `call` returns.
 * Any other operation gets a false return and no reply, which leaves the bridge to send the
 * failure.
 */
#pragma once
// The window shell's read-only application queries (name, version, identifier).
#include <string>

#include "shell/plugin.hpp"

namespace zavo::shell {

class AppInfoPlugin final : public Plugin {
 public:
  AppInfoPlugin(std::string name, std::string version, std::string identifier)
      : name_(std::move(name)), version_(std::move(version)), identifier_(std::move(identifier)) {}

  // The bridge files the plug-in under this name, so a page asks for `plugin:app|version`.
  std::string_view name() const override { return "app"; }
  bool call(std::string_view operation, const nlohmann::json&, Reply reply) override {
    if (operation == "name") {
      reply(CallResult::success(name_));
    } else if (operation == "version") {
      reply(CallResult::success(version_));
    } else if (operation == "identifier") {
      reply(CallResult::success(identifier_));
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string name_;
  std::string version_;
  std::string identifier_;
};

}  // namespace zavo::shell
