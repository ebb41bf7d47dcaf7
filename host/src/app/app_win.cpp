// The Windows parts of the application (app/app_assembly.hpp puts it
// together) and its Win32 message loop.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "app/app_assembly.hpp"
#include "shell/win/window.hpp"
#include "zavo/win_text.hpp"

namespace zavo {

namespace {

constexpr UINT kRunTask = WM_APP + 1;
HWND loop_window = nullptr;  // a message-only window of the loop's thread

// The application and its window; lives until the process ends.
struct Application {
  std::unique_ptr<AppCore> core;
  std::unique_ptr<shell::AppWindow> window;
};

[[noreturn]] void fatal(const std::string& message) {
  ::MessageBoxW(nullptr, win::widen(message).c_str(), L"Zavo AI", MB_OK | MB_ICONERROR);
  std::exit(101);
}

// Runs a task on the event-loop thread; safe from any thread.
void post_to_loop(std::function<void()> task) {
  auto heap = std::make_unique<std::function<void()>>(std::move(task));
  if (::PostMessageW(loop_window, kRunTask, 0, reinterpret_cast<LPARAM>(heap.get()))) {
    [[maybe_unused]] auto* owned_by_the_message = heap.release();
  }
}

LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // The message carries its task's address. NOLINTNEXTLINE(performance-no-int-to-ptr)
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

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

std::string temp_folder() {
  std::error_code no_temp;
  auto temp = std::filesystem::temp_directory_path(no_temp);
  return no_temp ? std::string(".") : win::narrow(temp.wstring());
}

std::unique_ptr<Application> make_application(RunSeams seams) {
  auto app = std::make_unique<Application>();
  Application* self = app.get();
  app->core = assemble(
      PlatformFactories{
          .launcher = make_windows_launcher,
          .opener = make_shell_uri_opener,
          .file_manager = make_explorer_file_manager,
          .installer = update::make_windows_update_installer,
          .temp_folder = temp_folder(),
          .dialog_parent = [self] { return self->window ? self->window->hwnd() : nullptr; },
          .post_to_loop = post_to_loop,
          .send_event =
              [self](const nlohmann::json& event) {
                if (self->window) self->window->send_event(event);
              },
      },
      std::move(seams));
  return app;
}

void open_main_window(Application& app) {
  AppCore& core = *app.core;
  shell::WindowSpec spec{core.context.window, core.context.entry_url, core.context.host_origins};
  app.window = std::make_unique<shell::AppWindow>(
      std::move(spec), core.bridge, core.context.assets,
      [&core] {
        // Exit request: the last window is closing.
        on_exit_request(core.worker);
        ::PostQuitMessage(0);
      },
      [&core](const std::string& message) {
        on_exit_request(core.worker);
        fatal(message);
      });
  core.start_up_hook();
}

}  // namespace

void run() { run_with(RunSeams{}); }

void run_with(RunSeams seams) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  loop_window = make_loop_window();

  std::unique_ptr<Application> app;
  try {
    app = make_application(std::move(seams));
  } catch (const std::exception& error) {
    fatal(std::string("Falha ao construir o aplicativo: ") + error.what());
  }

  // Ready: the loop is running; create the main window, then run the hook.
  Application* raw = app.get();
  post_to_loop([raw] { open_main_window(*raw); });
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  app->window.reset();
  std::exit(0);
}

}  // namespace zavo
