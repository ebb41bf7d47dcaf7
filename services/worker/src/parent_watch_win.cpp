#include <windows.h>

#include <thread>

#include "parent_watch.hpp"

namespace zavo::worker {

void watch_parent(pid_t pid, std::function<void()> on_gone) {
  // A handle keeps the process object alive, so a reused id cannot fool the
  // wait. A process that cannot be opened is already gone.
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  std::thread([process, on_gone = std::move(on_gone)] {
    if (process != nullptr) {
      ::WaitForSingleObject(process, INFINITE);
      ::CloseHandle(process);
    }
    on_gone();
  }).detach();
}

}  // namespace zavo::worker
