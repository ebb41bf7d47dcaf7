#include "lib/app.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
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
#include "shell/window.hpp"

namespace zavo {

namespace {

// Everything the running application holds; lives until the process ends.
struct Application {
  explicit Application(AppContext built) : context(std::move(built)), bridge(context.grant) {}

  AppContext context;
  shell::Bridge bridge;
  std::unique_ptr<ProcessLauncher> launcher;
  std::unique_ptr<UriOpener> opener;
  std::unique_ptr<FileManager> file_manager;
  std::unique_ptr<Clock> clock = make_system_clock();
  std::unique_ptr<ErrorLog> log = make_stderr_log();
  WorkerProcess worker;  // managed state
  std::function<void()> start_up_hook;
  std::function<void(shell::AppWindow&)> after_start_up;
  std::unique_ptr<shell::AppWindow> window;
};

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

Supervision supervision_of(Application& app) {
  return Supervision{app.worker, *app.launcher, *app.clock, *app.log,
                     [](std::function<void()> body) { std::thread(std::move(body)).detach(); }};
}

std::unique_ptr<Application> assemble(RunSeams seams) {
  auto app = std::make_unique<Application>(build_app_context());
  app->launcher = seams.launcher ? std::move(seams.launcher) : make_posix_launcher();
  app->opener = seams.opener ? std::move(seams.opener) : make_desktop_uri_opener();
  app->file_manager =
      seams.file_manager ? std::move(seams.file_manager) : make_desktop_file_manager();
  app->after_start_up = std::move(seams.after_start_up);
  Application* self = app.get();

  // 1-3. Plug-ins: external-open, dialog; the updater plug-in joins here.
  app->bridge.add_plugin(std::make_shared<shell::OpenerPlugin>(
      *app->opener, config::OpenerHosts{}, std::string(config::cloud_base_url())));
  app->bridge.add_plugin(std::make_shared<shell::DialogPlugin>(
      [self] { return self->window ? self->window->gtk_window() : nullptr; }));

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
    app = assemble(std::move(seams));
  } catch (const std::exception& error) {
    fatal(std::string("Falha ao construir o aplicativo: ") + error.what());
  }

  // Ready: the loop is running; create the main window, then run the hook.
  g_idle_add_once([](gpointer data) { open_main_window(*static_cast<Application*>(data)); },
                  app.get());
  gtk_main();

  app->window.reset();
  std::exit(0);
}

}  // namespace zavo
