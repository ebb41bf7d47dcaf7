/*
 * Builds the GTK application and runs its main loop until the window closes. run_with initialises
 * GTK, has assemble wire plug-ins, commands and the start-up hook around one heap-allocated
 * Application, then queues open_main_window for the loop to run. Callbacks keep that Application's
 * raw address, and those that reach the window check it for null, since it is set only in
 * open_main_window. Closing the window calls on_exit_request and quits the loop, after which
 * run_with destroys the window and ends the process.
 */
#include "lib/app.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "lib/app_context.hpp"
#include "lib/native_commands.hpp"
#include "lib/worker_supervision.hpp"
#include "shell/app_info_plugin.hpp"
#include "shell/bridge.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/resources_plugin.hpp"
#include "shell/updater_plugin.hpp"
#include "shell/window.hpp"
#include "update/manifest.hpp"

namespace zavo {

namespace {

// Everything the running application holds; lives until the process ends.
struct Application {
  explicit Application(AppContext built) : context(std::move(built)), bridge(context.grant) {}

  // Declared before bridge: members are built in declaration order, and bridge is built from
  // context.grant.
  AppContext context;
  shell::Bridge bridge;
  std::unique_ptr<ProcessLauncher> launcher;
  std::unique_ptr<UriOpener> opener;
  std::unique_ptr<FileManager> file_manager;
  std::unique_ptr<Clock> clock = make_system_clock();
  std::unique_ptr<ErrorLog> log = make_stderr_log();
  WorkerProcess worker;  // managed state
  std::function<void()> start_up_hook;
  // Empty unless the seams supply it; called last in open_main_window, with the new window.
  std::function<void(shell::AppWindow&)> after_start_up;
  std::unique_ptr<shell::AppWindow> window;
};

// Prints the message and ends the process with status 101. std::exit does not unwind the stack, so
// the callers' locals are not destroyed.
[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

// Runs a task on the event-loop thread; safe from any thread.
void post_to_loop(std::function<void()> task) {
  g_idle_add_once(
      [](gpointer data) {
        // The idle source carries a raw pointer; taking it back into a unique_ptr frees the task
        // after its single run.
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
      },
      new std::function<void()>(std::move(task)));
}

update::UpdaterSettings updater_settings(const AppContext& context,
                                         const std::optional<std::string>& endpoint) {
  // The error_code overload reports a missing temporary directory instead of throwing, and the
  // settings then use /tmp.
  std::error_code no_temp;
  auto temp = std::filesystem::temp_directory_path(no_temp);
  return update::UpdaterSettings{
      endpoint.value_or(std::string(config::update_endpoint())),
      std::string(config::updater_public_key()),
      context.package.version,
      update::this_target_keys(),
      config::loopback_updates(),
      no_temp ? std::string("/tmp") : temp.string(),
  };
}

std::shared_ptr<shell::UpdaterPlugin> updater_plugin(Application& app,
                                                     const std::optional<std::string>& endpoint,
                                                     std::shared_ptr<shell::ResourceTable> table) {
  Application* self = &app;
  shell::UpdaterPorts ports{
      post_to_loop,
      [](std::function<void()> work) { std::thread(std::move(work)).detach(); },
      [self](std::uint64_t channel, nlohmann::json message) {
        // A message that arrives before the window exists, or after it is reset, is dropped.
        if (self->window) {
          self->window->send_event({{"channel", channel}, {"message", std::move(message)}});
        }
      },
      // Installing ends the process at once, without the exit request: the
      // page stopped the worker before asking.
      [] { std::exit(0); },
  };
  return std::make_shared<shell::UpdaterPlugin>(
      updater_settings(app.context, endpoint),
      update::make_posix_update_installer(resource_dir().path.value_or(std::string())),
      std::move(table), std::move(ports));
}

// The body runs on a detached thread that nothing joins, so the worker slot and ports it is given
// belong to the Application, which outlives the loop.
Supervision supervision_of(Application& app) {
  return Supervision{app.worker, *app.launcher, *app.clock, *app.log,
                     [](std::function<void()> body) { std::thread(std::move(body)).detach(); }};
}

std::unique_ptr<Application> assemble(RunSeams seams) {
  auto app = std::make_unique<Application>(build_app_context());
  // These come before the plug-ins because OpenerPlugin is given *app->opener; a port the seams
  // leave null gets the system's own implementation.
  app->launcher = seams.launcher ? std::move(seams.launcher) : make_posix_launcher();
  app->opener = seams.opener ? std::move(seams.opener) : make_desktop_uri_opener();
  app->file_manager =
      seams.file_manager ? std::move(seams.file_manager) : make_desktop_file_manager();
  app->after_start_up = std::move(seams.after_start_up);
  // The Application's address on the heap stays the same when the unique_ptr is returned, so the
  // callbacks below can keep it.
  Application* self = app.get();

  // 1-3. Plug-ins: external-open, dialog, updater.
  app->bridge.add_plugin(std::make_shared<shell::OpenerPlugin>(
      *app->opener, config::OpenerHosts{}, std::string(config::cloud_base_url())));
  app->bridge.add_plugin(std::make_shared<shell::DialogPlugin>(
      [self] { return self->window ? self->window->gtk_window() : nullptr; }));
  // One table goes to both the updater and the resources plug-in, so they work on the same
  // entries.
  auto resources = std::make_shared<shell::ResourceTable>();
  app->bridge.add_plugin(updater_plugin(*app, seams.update_endpoint, resources));
  app->bridge.add_plugin(std::make_shared<shell::ResourcesPlugin>(resources));

  app->bridge.add_plugin(std::make_shared<shell::AppInfoPlugin>(
      app->context.package.name, app->context.package.version, std::string(config::kIdentifier)));

  // 4. Start-up hook: the worker starts only once the main window exists.
  app->start_up_hook = [self] { start_up_hook(supervision_of(*self), resource_dir()); };

  // 5. Managed state: `worker` starts with an empty slot.

  // 6. The host's own commands.
  app->bridge.add_command({"revelar_na_pasta", {"caminho"}, [self](const nlohmann::json& args) {
                             const auto error = revelar_na_pasta(
                                 *self->file_manager, args["caminho"].get<std::string>());
                             return error ? shell::CallResult::failure(*error)
                                          : shell::CallResult::success();
                           }});
  app->bridge.add_command({"encerrar_worker", {}, [self](const nlohmann::json&) {
                             encerrar_worker(self->worker);
                             return shell::CallResult::success();
                           }});
  return app;
}

void open_main_window(Application& app) {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  // One page that never navigates away: no back-forward page cache and only
  // a small memory cache of resources, which a browser keeps for revisits.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  shell::register_app_scheme(web_context, app.context.assets);
  if (app.context.icon != nullptr) gtk_window_set_default_icon(app.context.icon);

  shell::WindowSpec spec{app.context.window, app.context.entry_url, app.context.host_origins,
                         app.context.icon};
  Application* self = &app;
  app.window = std::make_unique<shell::AppWindow>(std::move(spec), app.bridge, [self] {
    // Exit request: the last window is closing.
    on_exit_request(self->worker);
    gtk_main_quit();
  });
  app.start_up_hook();
  if (app.after_start_up) app.after_start_up(*app.window);
}

}  // namespace

void run() { run_with(RunSeams{}); }

void run_with(RunSeams seams) {
  gtk_init(nullptr, nullptr);

  std::unique_ptr<Application> app;
  try {
    // build_app_context throws here when index.html is missing or fails to decompress; the reason
    // then goes to fatal.
    app = assemble(std::move(seams));
  } catch (const std::exception& error) {
    fatal(std::string("Falha ao construir o aplicativo: ") + error.what());
  }

  // Ready: the loop is running; create the main window, then run the hook.
  g_idle_add_once([](gpointer data) { open_main_window(*static_cast<Application*>(data)); },
                  app.get());
  gtk_main();

  // Destroyed by hand while the rest of the Application is still there: std::exit runs no
  // destructors of locals, so app itself is never freed.
  app->window.reset();
  std::exit(0);
}

}  // namespace zavo
