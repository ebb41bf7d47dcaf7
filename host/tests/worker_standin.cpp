// Stands in for the local worker in host tests: reports how it was started,
// then waits to be killed. Like the real worker it leaves when the process
// named by ZAVO_APP_PID is gone, saying so, so that a test run leaks nothing
// and a harness can tell "killed" from "left on its own".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
void report_line(const char* text) {
  if (const char* report = std::getenv("ZAVO_STANDIN_REPORT")) {
    if (FILE* out = std::fopen(report, "a")) {
      std::fputs(text, out);
      std::fclose(out);
    }
  }
}
}  // namespace

int main(int argc, char**) {
  const char* app_pid = std::getenv("ZAVO_APP_PID");
  char line[128];
  std::snprintf(line, sizeof line, "%ld %d %s\n", static_cast<long>(getpid()), argc - 1,
                app_pid != nullptr ? app_pid : "-");
  report_line(line);
  const long parent = app_pid != nullptr ? std::strtol(app_pid, nullptr, 10) : 0;
  for (;;) {
    usleep(200 * 1000);
    if (parent > 0 && kill(static_cast<pid_t>(parent), 0) != 0) {
      report_line("orphan-exit\n");
      return 0;
    }
  }
}
