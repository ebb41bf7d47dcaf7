/*
 * Runs the GTK application from start to exit. run_with initialises GTK, assembles the core from
 * the POSIX and desktop parts, and queues the window's creation so that it happens inside the main
 * loop. Once the window exists, the start-up hook runs, then the caller's own callback. Closing
 * the last window tells the worker side first and then quits the loop, after which the process
 * exits. Callbacks hold plain pointers or references to the one Application, which therefore has
 * to stay in place until the end.
 */
#include "app/app.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app/app_assembly.hpp"
#include "shell/app_scheme.hpp"
#include "shell/window.hpp"

namespace zavo {

namespace {

// The application and its window; lives until the process ends.
struct Application {
  // Members are destroyed in reverse order, so the window, which uses the core's bridge and log,
  // would go before the core.
  std::unique_ptr<AppCore> core;
  std::function<void(shell::AppWindow&)> after_start_up;
  std::optional<PaintingChoice> painting;
  bool accelerated_frames_blank = false;
  std::unique_ptr<shell::AppWindow> window;
};

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

// Runs a task on the event-loop thread; safe from any thread.
void post_to_loop(std::function<void()> task) {
  g_idle_add_once(
      [](gpointer data) {
        // Takes the heap copy back from GLib's untyped pointer, so the task is freed after it has
        // run.
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
      },
      new std::function<void()>(std::move(task)));
}

std::string temp_folder() {
  std::error_code no_temp;
  auto temp = std::filesystem::temp_directory_path(no_temp);
  return no_temp ? std::string("/tmp") : temp.string();
}

std::unique_ptr<Application> make_application(RunSeams seams) {
  auto app = std::make_unique<Application>();
  app->after_start_up = std::move(seams.after_start_up);
  app->painting = seams.painting;
  app->accelerated_frames_blank = seams.accelerated_frames_blank;
  // The lambdas below keep this pointer. It stays valid when app is returned, because moving a
  // unique_ptr does not move the object.
  Application* self = app.get();
  app->core = assemble(
      PlatformFactories{
          .launcher = make_posix_launcher,
          .opener = make_desktop_uri_opener,
          .file_manager = make_desktop_file_manager,
          .installer = update::make_posix_update_installer,
          .temp_folder = temp_folder(),
          .dialog_parent = [self] { return self->window ? self->window->gtk_window() : nullptr; },
          .post_to_loop = post_to_loop,
          .send_event =
              [self](const nlohmann::json& event) {
                // Events can be sent before the window opens or after it is gone; they are then
                // dropped.
                if (self->window) self->window->send_event(event);
              },
      },
      std::move(seams));
  return app;
}

void open_main_window(Application& app) {
  AppCore& core = *app.core;
  WebKitWebContext* web_context = shell::make_web_context();
  shell::register_app_scheme(web_context, core.context.assets);
  if (core.context.icon != nullptr) gtk_window_set_default_icon(core.context.icon);

  shell::WindowSpec spec{core.context.window,
                         core.context.entry_url,
                         core.context.host_origins,
                         core.context.icon,
                         [&core](const std::string& line) { core.log->line(line); },
                         app.painting,
                         app.accelerated_frames_blank,
                         web_context};
  app.window = std::make_unique<shell::AppWindow>(std::move(spec), core.bridge, [&core] {
    // Exit request: the last window is closing.
    on_exit_request(core.worker);
    gtk_main_quit();
  });
  core.start_up_hook();
  if (app.after_start_up) app.after_start_up(*app.window);
}

}  // namespace

void run() { run_with(RunSeams{}); }

void run_with(RunSeams seams) {
  gtk_init(nullptr, nullptr);

  std::unique_ptr<Application> app;
  try {
    app = make_application(std::move(seams));
  } catch (const std::exception& error) {
    fatal(std::string("Falha ao construir o aplicativo: ") + error.what());
  }

  // Ready: the loop is running; create the main window, then run the hook.
  g_idle_add_once([](gpointer data) { open_main_window(*static_cast<Application*>(data)); },
                  app.get());
  gtk_main();

  // Destroys the window while the core it refers to is still there. std::exit does not unwind this
  // stack frame, so app and its core are not destroyed by it.
  app->window.reset();
  std::exit(0);
}

}  // namespace zavo
