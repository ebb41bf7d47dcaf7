#pragma once
// The application's parts and the one order they are put together in, on
// every system: plug-ins (external-open, dialog, updater, resources, app
// information), the start-up hook, managed state, the host's own commands.
// Each system passes in what differs as its PlatformFactories.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "lib/platform.hpp"
#include "lib/worker_supervision.hpp"
#include "shell/bridge.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/plugin.hpp"
#include "update/installer.hpp"

namespace zavo {

// What only the system can make or do. assemble() asks for each part once,
// taking a test program's replacement instead where RunSeams holds one.
struct PlatformFactories {
  std::function<std::unique_ptr<ProcessLauncher>()> launcher;
  std::function<std::unique_ptr<UriOpener>()> opener;
  std::function<std::unique_ptr<FileManager>()> file_manager;
  // Gets the running program's folder (empty when unknown).
  std::function<std::unique_ptr<update::UpdateInstaller>(std::string program_dir)> installer;
  // Where downloaded updates wait for their installer.
  std::string temp_folder;
  // The native folder picker's parent: the main window, null until it opens.
  std::function<shell::DialogParent()> dialog_parent;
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

// Builds the application context and puts every part together; the seams'
// launcher, opener, file manager and update endpoint replace the platform's.
std::unique_ptr<AppCore> assemble(PlatformFactories platform, RunSeams seams);

}  // namespace zavo
