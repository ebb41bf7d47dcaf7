// The system part of a terminal session: the user's shell in a
// pseudo-terminal (forkpty on POSIX, ConPTY on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zavo::worker {

class Pty {
 public:
  virtual ~Pty() = default;
  // Waits at most `timeout` for output: bytes read, 0 when none came, -1 once
  // the shell and everything it started are gone.
  virtual long read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) = 0;
  virtual void write(std::string_view data) = 0;
  virtual void resize(int cols, int rows) = 0;
  // Asks the shell to end; a blocked read then returns soon.
  virtual void hang_up() = 0;
  // After the reads stopped: waits briefly for the shell, kills what is left
  // and releases the terminal.
  virtual void close() = 0;
};

// The shell a new session runs, and the name the interface shows for it
// ("bash", "PowerShell").
std::string default_shell();
std::string shell_display_name(const std::string& shell);

// Starts `shell` interactively in `cwd` at 80x24; nullptr when it cannot.
std::unique_ptr<Pty> start_pty(const std::string& shell, const std::filesystem::path& cwd);

}  // namespace zavo::worker
