#pragma once
// External-open plug-in: the shell-open command and the interception of links
// that ask for a new window.
#include <memory>
#include <string>

#include "lib/config.hpp"
#include "lib/platform.hpp"
#include "shell/plugin.hpp"

namespace zavo::shell {

class OpenerPlugin final : public Plugin {
 public:
  OpenerPlugin(UriOpener& opener, config::OpenerHosts hosts, std::string cloud_base_url);

  std::string_view name() const override { return "opener"; }
  std::vector<std::string> page_scripts() const override;
  bool call(std::string_view operation, const nlohmann::json& args, Reply reply) override;

 private:
  UriOpener& opener_;
  config::OpenerHosts hosts_;
  std::string cloud_base_url_;
};

}  // namespace zavo::shell
