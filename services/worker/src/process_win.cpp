// Child processes on Windows: CreateProcessW with a command line quoted for
// the C runtime's parser, and a Job Object so a timed-out program dies with
// everything it started.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "process.hpp"
#include "zavo/win_text.hpp"

namespace zavo::worker::process {

namespace fs = std::filesystem;
using win::Handle;

namespace {

// The first argument is replaced by the resolved program path, which is why the loop starts at 1.
// Each argument is quoted on its own, so a space inside one does not split it when the child
// parses the line.
std::wstring command_line(const std::vector<std::string>& argv, const std::wstring& program) {
  std::wstring line = win::quote_argument(program);
  for (std::size_t i = 1; i < argv.size(); ++i)
    line += L' ' + win::quote_argument(win::widen(argv[i]));
  return line;
}

// Reads a pipe to its end, keeping at most `max` bytes; each piece also goes
// to the watcher, one reader at a time.
void drain(HANDLE pipe, std::string& sink, std::size_t max, const Watch* watch,
           std::mutex& watcher) {
  char buffer[8192];
  DWORD got = 0;
  // ReadFile fails once the last write handle of the pipe is closed, and that is how this loop
  // ends. While any process still holds a write end, the call blocks.
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // The inner min keeps the subtraction from wrapping below zero. With max 10, 8 bytes stored
    // and 5 read, room is 2 and only 2 are kept. After that room is 0, but reading goes on so the
    // child does not block on a full pipe, and the watcher still gets whole pieces.
    const auto room = max - std::min(max, sink.size());
    sink.append(buffer, std::min<std::size_t>(room, got));
    if (watch != nullptr && watch->on_output) {
      std::lock_guard lock(watcher);
      watch->on_output(std::string_view(buffer, got));
    }
  }
}

// Returns an empty handle when the job cannot be created or configured; run then falls back to
// ending just the process itself.
Handle kill_on_close_job() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job && !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits)) {
    job.reset();
  }
  return job;
}

}  // namespace

// The order of PATH decides first, then the order of the suffixes, and the first regular file
// wins. A name with an extension is tried as given; one without is tried only with the PATHEXT
// endings, so "tool" can match "tool.EXE" but not a bare "tool".
std::optional<fs::path> find_in_path(const std::string& name) {
  const wchar_t* path = _wgetenv(L"PATH");
  if (path == nullptr) return std::nullopt;
  std::vector<std::wstring> suffixes = {L""};
  if (fs::path(win::widen(name)).extension().empty()) {
    const wchar_t* pathext = _wgetenv(L"PATHEXT");
    std::wstringstream kinds(pathext != nullptr ? pathext : L".COM;.EXE;.BAT;.CMD");
    std::wstring kind;
    suffixes.clear();
    while (std::getline(kinds, kind, L';')) {
      if (!kind.empty()) suffixes.push_back(kind);
    }
  }
  std::wstringstream dirs(path);
  std::wstring dir;
  while (std::getline(dirs, dir, L';')) {
    if (dir.empty()) continue;
    for (const auto& suffix : suffixes) {
      fs::path candidate = fs::path(dir) / (win::widen(name) + suffix);
      // With an error code, an unreadable or missing directory counts as no match instead of
      // throwing.
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

// Windows PowerShell is part of every supported Windows; no profile, no
// prompt, and the script is not a file, so the execution policy has no say.
std::vector<std::string> shell_command(const std::string& script) {
  // The script travels as one argument, so its spaces and quotes depend on the quoting done in
  // command_line.
  return {"powershell.exe",   "-NoLogo", "-NoProfile", "-NonInteractive",
          "-ExecutionPolicy", "Bypass",  "-Command",   script};
}

Result run(const std::vector<std::string>& argv, const fs::path& cwd,
           std::chrono::milliseconds timeout, std::size_t max_output, const Watch* watch) {
  Result result;
  // Every early return from here to process creation leaves started false and exit_code at -1,
  // which is how a caller tells a failed start from a program that ran.
  if (argv.empty()) return result;
  const auto program = find_in_path(argv[0]);
  const std::wstring program_path = program ? program->wstring() : win::widen(argv[0]);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  Handle out_r(out_read);
  Handle out_w(out_write);
  if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) return result;
  Handle err_r(err_read);
  Handle err_w(err_write);
  // Only the child's ends are inherited.
  ::SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);
  // Reading from NUL gives end of file at once, so a program that asks for input does not wait for
  // it.
  Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.get();
  startup.hStdOutput = out_w.get();
  startup.hStdError = err_w.get();
  // CreateProcessW may write into the command line buffer, so this string must stay non-const.
  std::wstring line = command_line(argv, program_path);
  const std::wstring folder = cwd.wstring();
  Handle job = kill_on_close_job();
  PROCESS_INFORMATION info{};
  // The process starts suspended so that it can join the job before running any code; otherwise it
  // could start a child that stays outside the job.
  if (!::CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.c_str(), &startup, &info)) {
    return result;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (job) ::AssignProcessToJobObject(job.get(), process.get());
  ::ResumeThread(thread.get());
  result.started = true;
  // The parent's copies of the write ends have to go once the child has its own. If they stayed
  // open, both drain loops would wait forever and the joins below would hang.
  out_w.reset();
  err_w.reset();

  std::mutex watcher;
  // Both pipes are read at the same time, because a child that fills one while the parent waits on
  // the other would stall.
  std::thread errors([&] { drain(err_r.get(), result.errors, max_output, watch, watcher); });
  std::thread output([&] { drain(out_r.get(), result.output, max_output, watch, watcher); });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Starting from WAIT_TIMEOUT makes a zero or negative timeout, which leaves the loop before any
  // wait, take the kill path below.
  DWORD wait = WAIT_TIMEOUT;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // A watcher cuts the wait into slices: with 250 ms left and a tick of 100, the waits are about
    // 100, 100 and 50. Without one, a single wait covers the whole time.
    if (watch != nullptr) left = std::min(left, watch->tick);
    wait = ::WaitForSingleObject(process.get(), static_cast<DWORD>(left.count()));
    if (wait != WAIT_TIMEOUT || watch == nullptr) break;
    // The same mutex guards the calls in drain, so the watcher's functions do not run at the same
    // moment on different threads.
    std::lock_guard lock(watcher);
    if (watch->on_output) watch->on_output({});
    if (watch->stop && watch->stop()) {
      result.stopped = true;
      break;
    }
  }
  if (wait != WAIT_OBJECT_0) {
    // The two flags exclude each other: a program ended at the watcher's request is not reported
    // as timed out.
    result.timed_out = !result.stopped;
    // Ends the program and its children, which closes the pipes' last writers.
    if (job) {
      ::TerminateJobObject(job.get(), 1);
    } else {
      ::TerminateProcess(process.get(), 1);
    }
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  if (job) ::TerminateJobObject(job.get(), 1);  // what it left running holds the pipes
  // The threads write into result and use local variables by reference, so both must finish before
  // the function reads or returns anything.
  output.join();
  errors.join();
  DWORD code = 0;
  // A killed program keeps exit_code -1, so the 1 passed to the terminate calls does not look like
  // its own answer.
  if (!result.timed_out && !result.stopped && ::GetExitCodeProcess(process.get(), &code)) {
    result.exit_code = static_cast<int>(code);
  }
  return result;
}

// True means that the process was created, not that it went on to succeed. No handles are
// inherited and nothing is waited for.
bool spawn_detached(const std::vector<std::string>& argv, const fs::path& cwd) {
  if (argv.empty()) return false;
  const auto program = find_in_path(argv[0]);
  const std::wstring program_path = program ? program->wstring() : win::widen(argv[0]);
  std::wstring line = command_line(argv, program_path);
  const std::wstring folder = cwd.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Breaking away fails when the worker sits in a job that forbids it, so a second attempt starts
  // the program without that flag.
  PROCESS_INFORMATION info{};
  // Away from any job of ours, so it outlives the worker.
  if (!::CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB,
                        nullptr, folder.c_str(), &startup, &info) &&
      !::CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(),
                        &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

}  // namespace zavo::worker::process
