// The host's Windows platform parts: the worker's process in the host's Job
// Object (killed on demand, and with the host), and Explorer's command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/platform.hpp"
#include "lib/windows_shell.hpp"
#include "zavo/win_text.hpp"

#ifndef ZAVO_SLEEPER_PATH
#error "ZAVO_SLEEPER_PATH names the test child"
#endif

namespace zavo {
namespace {

using win::Handle;

// Starts real child processes through the launcher and watches them by pid, then checks the
// command line built for Explorer as plain text. To see a host die, the test program runs itself
// again with a filter that picks only StandInHost; an environment variable tells that copy where
// to write its child's pid, and the parent reads the file once the copy has ended. This helper
// then waits on the pid and also counts a process that can't be opened as ended.
bool ends_within(DWORD pid, DWORD milliseconds) {
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return true;  // already gone
  return ::WaitForSingleObject(process.get(), milliseconds) == WAIT_OBJECT_0;
}

TEST(WindowsLauncher, ChildRunsInsideTheHostsJobAndIsKilledOnDemand) {
  auto launcher = make_windows_launcher();
  auto started = launcher->spawn(ZAVO_SLEEPER_PATH, {{"ZAVO_APP_PID", "1234"}});
  ASSERT_TRUE(started.child) << started.error;
  EXPECT_EQ(started.child->has_exited(), false);

  Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE,
                               static_cast<DWORD>(started.child->pid())));
  ASSERT_TRUE(process);
  BOOL in_job = FALSE;
  // A null job handle asks whether the process is in any job at all; that the child ends with its
  // host is checked by ChildDiesWithTheHost.
  ASSERT_TRUE(::IsProcessInJob(process.get(), nullptr, &in_job));
  EXPECT_TRUE(in_job);

  started.child->kill();
  // Waits for the end before asking, so that has_exited isn't read while the process is still
  // going down.
  started.child->wait();
  EXPECT_EQ(started.child->has_exited(), true);
  EXPECT_EQ(launcher->current_pid(), ::GetCurrentProcessId());
}

TEST(WindowsLauncher, StartFailureCarriesTheSystemsText) {
  auto started = make_windows_launcher()->spawn("C:\\nao\\existe\\zavo-worker.exe", {});
  EXPECT_FALSE(started.child);
  EXPECT_FALSE(started.error.empty());
}

// Runs only as the stand-in host of the next test: starts the child through
// the launcher, names its pid, and ends without killing it.
TEST(WindowsLauncher, StandInHost) {
  const char* report = std::getenv("ZAVO_STANDIN_HOST_REPORT");
  if (report == nullptr) GTEST_SKIP() << "only as the stand-in host";
  auto started = make_windows_launcher()->spawn(ZAVO_SLEEPER_PATH, {});
  ASSERT_TRUE(started.child) << started.error;
  // The temporary stream closes at the end of this statement, so the pid is on disk before
  // ExitProcess skips the destructors.
  std::ofstream(report) << started.child->pid() << "\n";
  ::ExitProcess(0);  // no destructors: as a host that crashed
}

TEST(WindowsLauncher, ChildDiesWithTheHost) {
  const auto report = std::filesystem::temp_directory_path() /
                      ("zavo-standin-" + std::to_string(::GetCurrentProcessId()) + ".txt");
  std::filesystem::remove(report);
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring line = win::quote_argument(self) + L" --gtest_filter=WindowsLauncher.StandInHost";
  // The copy inherits this variable because CreateProcessW gets no environment block of its own.
  // It is cleared right after the start, so this process doesn't keep it.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZAVO_STANDIN_HOST_REPORT", report.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL made = ::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &info);
  ::SetEnvironmentVariableW(L"ZAVO_STANDIN_HOST_REPORT", nullptr);
  ASSERT_TRUE(made);
  Handle host(info.hProcess);
  Handle thread(info.hThread);
  ASSERT_EQ(::WaitForSingleObject(host.get(), 60 * 1000), WAIT_OBJECT_0);

  // Stays 0 if the report is missing or holds no number, which the assertion below turns into a
  // failure.
  DWORD child = 0;
  std::ifstream(report) >> child;
  std::filesystem::remove(report);
  ASSERT_NE(child, 0u) << "the stand-in host started no child";
  EXPECT_TRUE(ends_within(child, 10 * 1000)) << "the child outlived its host";
}

TEST(ExplorerCommand, SelectsTheItemByItsNormalAbsolutePath) {
  struct Case {
    const char* path;
    const wchar_t* line;
  };
  // Slashes become backslashes and dot segments are resolved, so ana\..\bia\.\notas.txt ends as
  // bia\notas.txt. A network path keeps its two leading backslashes.
  const Case cases[] = {
      {"C:/Users/ana/relatório final.docx",
       L"explorer.exe /select,\"C:\\Users\\ana\\relatório final.docx\""},
      {"C:\\Users\\ana\\..\\bia\\.\\notas.txt",
       L"explorer.exe /select,\"C:\\Users\\bia\\notas.txt\""},
      {"D:\\dados\\pasta", L"explorer.exe /select,\"D:\\dados\\pasta\""},
      {"\\\\servidor\\equipe\\planilha.xlsx",
       L"explorer.exe /select,\"\\\\servidor\\equipe\\planilha.xlsx\""},
  };
  for (const auto& c : cases) EXPECT_EQ(explorer_command_line(c.path), c.line) << c.path;
  EXPECT_EQ(explorer_command_line(""), L"");
}

}  // namespace
}  // namespace zavo
