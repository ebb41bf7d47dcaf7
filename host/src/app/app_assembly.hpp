#pragma once
// The application's parts and the one order they are put together in, on
// every system: plug-ins (external-open, dialog, updater, resources, app
// information), the start-up hook, managed state, the host's own commands.
// Each system passes in what differs: its launcher, opener, file manager,
// update installer, temporary folder, dialog, event loop and window.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "lib/platform.hpp"
#include "lib/worker_supervision.hpp"
#include "shell/bridge.hpp"
#include "shell/plugin.hpp"
#include "update/installer.hpp"

namespace zavo {

struct PlatformParts {
  std::unique_ptr<ProcessLauncher> launcher;
  std::unique_ptr<UriOpener> opener;
  std::unique_ptr<FileManager> file_manager;
  std::unique_ptr<update::UpdateInstaller> installer;
  // Where downloaded updates wait for their installer.
  std::string temp_folder;
  // The native folder picker.
  std::shared_ptr<shell::Plugin> dialog;
  // Runs a task on the event-loop thread; safe from any thread.
  std::function<void(std::function<void()>)> post_to_loop;
  // Delivers an event to the page, if its window is open.
  std::function<void(const nlohmann::json&)> send_event;
};

// Everything the running application holds but its window; lives until the
// process ends.
struct AppCore {
  explicit AppCore(AppContext built) : context(std::move(built)), bridge(context.grant) {}

  AppContext context;
  shell::Bridge bridge;
  std::unique_ptr<ProcessLauncher> launcher;
  std::unique_ptr<UriOpener> opener;
  std::unique_ptr<FileManager> file_manager;
  std::unique_ptr<Clock> clock = make_system_clock();
  std::unique_ptr<ErrorLog> log = make_stderr_log();
  WorkerProcess worker;  // managed state
  // Starts the worker; run once the main window exists.
  std::function<void()> start_up_hook;
};

// `update_endpoint` replaces the build's update address (test programs).
std::unique_ptr<AppCore> assemble_app(AppContext context, PlatformParts parts,
                                      const std::optional<std::string>& update_endpoint);

}  // namespace zavo
