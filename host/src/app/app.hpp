#pragma once
// Assembly of the desktop application and its entry point.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/painting.hpp"
#include "lib/platform.hpp"

namespace zavo {

namespace shell {
class AppWindow;
}

// Replaceable parts, for test programs and benchmarks; the shipped program
// uses the defaults.
struct RunSeams {
  std::unique_ptr<ProcessLauncher> launcher;
  std::unique_ptr<UriOpener> opener;
  std::unique_ptr<FileManager> file_manager;
  // Called on the event-loop thread after the start-up hook ran.
  std::function<void(shell::AppWindow&)> after_start_up;
  // Another update endpoint, for test programs whose update server listens on
  // a port picked at run time; it must still pass the build's address rules.
  std::optional<std::string> update_endpoint;
  // The GTK window's painting: another choice than the build's, and
  // accelerated frames that count as blank (see shell/window.hpp).
  std::optional<PaintingChoice> painting;
  bool accelerated_frames_blank = false;
};

// Never returns: the process ends with the event loop's exit code (0 after the
// window was closed), or with 101 when the application cannot be assembled.
[[noreturn]] void run();
[[noreturn]] void run_with(RunSeams seams);

}  // namespace zavo
