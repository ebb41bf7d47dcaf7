#pragma once
// Updater plug-in: check, download with progress events, install. Network and
// signature work runs on a thread of its own; answers and events come back to
// the event loop.
#include <functional>
#include <memory>

#include "shell/plugin.hpp"
#include "shell/resources_plugin.hpp"
#include "update/installer.hpp"
#include "update/updater.hpp"

namespace zavo::shell {

struct UpdaterPorts {
  // Runs a task on the event-loop thread.
  std::function<void(std::function<void()>)> post;
  // Runs blocking work away from the event loop.
  std::function<void(std::function<void()>)> background;
  // Delivers a download event to the page's channel `channel`.
  std::function<void(std::uint64_t channel, nlohmann::json message)> emit;
  // Ends the process once the installer runs.
  std::function<void()> exit_process;
};

class UpdaterPlugin final : public Plugin {
 public:
  UpdaterPlugin(update::UpdaterSettings settings,
                std::unique_ptr<update::UpdateInstaller> installer,
                std::shared_ptr<ResourceTable> resources, UpdaterPorts ports);

  std::string_view name() const override { return "updater"; }
  bool call(std::string_view operation, const nlohmann::json& args, Reply reply) override;

 private:
  struct Pending;
  void check(Reply reply);
  void download(const nlohmann::json& args, Reply reply, bool then_install);
  void install(const std::shared_ptr<Pending>& pending, const Reply& reply);
  std::shared_ptr<Pending> pending_of(const nlohmann::json& args, const Reply& reply,
                                      std::string_view operation) const;

  update::UpdaterSettings settings_;
  std::unique_ptr<update::UpdateInstaller> installer_;
  std::shared_ptr<ResourceTable> resources_;
  UpdaterPorts ports_;
};

// The object a found update is handed to the page as.
nlohmann::json update_to_page(std::uint32_t rid, const update::FoundUpdate& update);

}  // namespace zavo::shell
