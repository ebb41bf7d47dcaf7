// Assembly and event loop on Windows: the same order as on the other systems
// (plug-ins, start-up hook, managed state, commands, context, window), on a
// Win32 message loop.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "lib/app.hpp"
#include "lib/app_context.hpp"
#include "lib/native_commands.hpp"
#include "lib/worker_supervision.hpp"
#include "shell/app_info_plugin.hpp"
#include "shell/bridge.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/resources_plugin.hpp"
#include "shell/updater_plugin.hpp"
#include "shell/win/window.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "zavo/win_text.hpp"

namespace zavo {

namespace {

// WM_APP starts the range Windows leaves for an application's own messages; this one carries the
// address of a heap-allocated task in its lparam.
constexpr UINT kRunTask = WM_APP + 1;
HWND loop_window = nullptr;  // a message-only window of the loop's thread

// Owns what the plug-ins, commands and window callbacks reach through a raw pointer, so it is
// allocated once in assemble and stays there until the process ends.
struct Application {
  explicit Application(AppContext built) : context(std::move(built)), bridge(context.grant) {}

  // Declared before bridge, whose initialiser reads context.grant; members are initialised in
  // declaration order.
  AppContext context;
  shell::Bridge bridge;
  std::unique_ptr<ProcessLauncher> launcher;
  std::unique_ptr<UriOpener> opener;
  std::unique_ptr<FileManager> file_manager;
  std::unique_ptr<Clock> clock = make_system_clock();
  std::unique_ptr<ErrorLog> log = make_stderr_log();
  WorkerProcess worker;  // managed state
  std::function<void()> start_up_hook;
  std::unique_ptr<shell::AppWindow> window;
};

// Blocks in the message box until the user dismisses it, then ends the process with status 101
// without destroying the callers' locals.
[[noreturn]] void fatal(const std::string& message) {
  ::MessageBoxW(nullptr, win::widen(message).c_str(), L"Zavo AI", MB_OK | MB_ICONERROR);
  std::exit(101);
}

// Runs a task on the event-loop thread; safe from any thread.
void post_to_loop(std::function<void()> task) {
  auto heap = std::make_unique<std::function<void()>>(std::move(task));
  // Ownership passes to the message only when posting succeeds; otherwise heap frees the task,
  // which never runs. The loop may already have run and freed it before release, which merely
  // forgets the address and does not touch the task.
  if (::PostMessageW(loop_window, kRunTask, 0, reinterpret_cast<LPARAM>(heap.get()))) {
    [[maybe_unused]] auto* owned_by_the_message = heap.release();
  }
}

// Window procedure of the loop's window: kRunTask takes back ownership of the task, runs it and
// frees it; other messages get the default handling.
LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // The message carries its task's address. NOLINTNEXTLINE(performance-no-int-to-ptr)
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// Creates the HWND_MESSAGE window that receives posted tasks. It is never shown, and its messages
// arrive on the thread that created it, so this must be called on the thread that runs the loop.
HWND make_loop_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = loop_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ZavoAiLoop";
  ::RegisterClassExW(&window_class);
  return ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
}

update::UpdaterSettings updater_settings(const AppContext& context,
                                         const std::optional<std::string>& endpoint) {
  // With the error_code overload a missing temporary directory does not throw; the current
  // directory, ".", is used instead.
  std::error_code no_temp;
  auto temp = std::filesystem::temp_directory_path(no_temp);
  return update::UpdaterSettings{
      endpoint.value_or(std::string(config::update_endpoint())),
      std::string(config::updater_public_key()),
      context.package.version,
      update::this_target_keys(),
      config::loopback_updates(),
      no_temp ? std::string(".") : win::narrow(temp.wstring()),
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
        // The window is null until open_main_window sets it and again after run_with resets it;
        // messages sent then are dropped.
        if (self->window) {
          self->window->send_event({{"channel", channel}, {"message", std::move(message)}});
        }
      },
      // The installer waits for this process to end.
      [] { std::exit(0); },
  };
  return std::make_shared<shell::UpdaterPlugin>(
      updater_settings(app.context, endpoint),
      update::make_windows_update_installer(resource_dir().path.value_or(std::string())),
      std::move(table), std::move(ports));
}

Supervision supervision_of(Application& app) {
  return Supervision{app.worker, *app.launcher, *app.clock, *app.log,
                     [](std::function<void()> body) { std::thread(std::move(body)).detach(); }};
}

std::unique_ptr<Application> assemble(RunSeams seams) {
  auto app = std::make_unique<Application>(build_app_context());
  // Filled in before the plug-ins, because OpenerPlugin is given *app->opener; a null seam selects
  // the Windows implementation.
  app->launcher = seams.launcher ? std::move(seams.launcher) : make_windows_launcher();
  app->opener = seams.opener ? std::move(seams.opener) : make_shell_uri_opener();
  app->file_manager =
      seams.file_manager ? std::move(seams.file_manager) : make_explorer_file_manager();
  // Callbacks keep this address; returning the unique_ptr does not move the object it points to.
  Application* self = app.get();

  // 1-3. Plug-ins: external-open, dialog, updater.
  app->bridge.add_plugin(std::make_shared<shell::OpenerPlugin>(
      *app->opener, config::OpenerHosts{}, std::string(config::cloud_base_url())));
  // The parent is looked up at each call, because no window exists yet when the plug-in is made.
  app->bridge.add_plugin(std::make_shared<shell::DialogPlugin>(
      [self] { return self->window ? self->window->hwnd() : nullptr; }));
  // Shared by the updater and resources plug-ins, so both work on the same entries.
  auto resources = std::make_shared<shell::ResourceTable>();
  app->bridge.add_plugin(updater_plugin(*app, seams.update_endpoint, resources));
  app->bridge.add_plugin(std::make_shared<shell::ResourcesPlugin>(resources));
  app->bridge.add_plugin(std::make_shared<shell::AppInfoPlugin>(
      app->context.package.name, app->context.package.version, std::string(config::kIdentifier)));

  // 4. Start-up hook: the worker starts only once the main window exists.
  app->start_up_hook = [self] { start_up_hook(supervision_of(*self), resource_dir()); };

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
  shell::WindowSpec spec{app.context.window, app.context.entry_url, app.context.host_origins};
  Application* self = &app;
  app.window = std::make_unique<shell::AppWindow>(
      std::move(spec), app.bridge, app.context.assets,
      [self] {
        // Exit request: the last window is closing.
        on_exit_request(self->worker);
        ::PostQuitMessage(0);
      },
      [self](const std::string& message) {
        // Comes before fatal, which does not return.
        on_exit_request(self->worker);
        fatal(message);
      });
  app.start_up_hook();
}

}  // namespace

void run() { run_with(RunSeams{}); }

void run_with(RunSeams seams) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Set before the first post_to_loop call, which posts to this window.
  loop_window = make_loop_window();

  std::unique_ptr<Application> app;
  try {
    app = assemble(std::move(seams));
  } catch (const std::exception& error) {
    fatal(std::string("Falha ao construir o aplicativo: ") + error.what());
  }

  // Ready: the loop is running; create the main window, then run the hook.
  Application* raw = app.get();
  // The message waits in this thread's queue until GetMessageW fetches it, so the main window is
  // created from inside the loop.
  post_to_loop([raw] { open_main_window(*raw); });
  MSG message;
  // GetMessageW returns 0 for WM_QUIT, which PostQuitMessage brings about, and -1 on an error;
  // both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  // The window is destroyed explicitly because std::exit skips the destructors of locals; the rest
  // of the Application is left for the process's end.
  app->window.reset();
  std::exit(0);
}

}  // namespace zavo
