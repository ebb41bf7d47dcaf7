// Terminal sessions on ConPTY. The shell and everything it starts share a Job
// Object, so ending a session leaves no process behind.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <thread>
#include <vector>

#include "pty.hpp"
#include "zavo/win_text.hpp"

namespace zavo::worker {

namespace {

using win::Handle;
using PseudoConsole = void*;
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ResizePseudoConsoleFn = HRESULT(WINAPI*)(PseudoConsole, COORD);
using ClosePseudoConsoleFn = void(WINAPI*)(PseudoConsole);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

// ConPTY exists from Windows 10 1809 on; looked up at run time so that the
// program still starts (without terminals) where it is missing.
struct ConPtyApi {
  CreatePseudoConsoleFn create = nullptr;
  ResizePseudoConsoleFn resize = nullptr;
  ClosePseudoConsoleFn close = nullptr;
};

const ConPtyApi* conpty_api() {
  static const ConPtyApi api = [] {
    ConPtyApi found;
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return found;
    found.create = reinterpret_cast<CreatePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
    found.resize = reinterpret_cast<ResizePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ResizePseudoConsole")));
    found.close = reinterpret_cast<ClosePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
    return found;
  }();
  return api.create != nullptr && api.resize != nullptr && api.close != nullptr ? &api : nullptr;
}

// The caller's environment without the host's pid: a shell's programs are not
// the worker.
std::vector<wchar_t> shell_environment() {
  std::vector<wchar_t> block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  if (strings != nullptr) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      if (_wcsnicmp(entry, L"ZAVO_APP_PID=", 13) == 0) continue;
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
  }
  block.push_back(L'\0');
  return block;
}

class ConPty final : public Pty {
 public:
  ConPty(const ConPtyApi& api, PseudoConsole console, Handle input, Handle output, Handle process,
         Handle job)
      : api_(api),
        console_(console),
        input_(std::move(input)),
        output_(std::move(output)),
        process_(std::move(process)),
        job_(std::move(job)) {}
  ~ConPty() override { close(); }
  ConPty(const ConPty&) = delete;
  ConPty& operator=(const ConPty&) = delete;

  long read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
    // Anonymous pipes have no timed read: poll what is waiting.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      DWORD waiting = 0;
      if (!::PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &waiting, nullptr)) return -1;
      if (waiting > 0) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, waiting));
        if (!::ReadFile(output_.get(), buffer, want, &got, nullptr) || got == 0) return -1;
        return static_cast<long>(got);
      }
      if (all_ended()) return -1;
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  void write(std::string_view data) override {
    while (!data.empty() && input_) {
      DWORD written = 0;
      if (!::WriteFile(input_.get(), data.data(), static_cast<DWORD>(data.size()), &written,
                       nullptr)) {
        return;
      }
      data.remove_prefix(written);
    }
  }

  void resize(int cols, int rows) override {
    if (console_ != nullptr) {
      api_.resize(console_, COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
    }
  }

  void hang_up() override {
    // The whole tree ends with its tab; closing the console while the reader
    // still drains its output cannot block on a full pipe.
    if (job_) ::TerminateJobObject(job_.get(), 1);
    if (console_ != nullptr) {
      api_.close(console_);
      console_ = nullptr;
    }
  }

  void close() override {
    if (process_ && ::WaitForSingleObject(process_.get(), 500) == WAIT_TIMEOUT && job_) {
      ::TerminateJobObject(job_.get(), 1);
    }
    if (console_ != nullptr) {
      api_.close(console_);
      console_ = nullptr;
    }
    input_.reset();
    output_.reset();
    process_.reset();
    job_.reset();
  }

 private:
  // The shell first; once it is gone, whatever it left running in the job.
  bool all_ended() const {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) return false;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (job_ && ::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info,
                                            sizeof info, nullptr)) {
      return info.ActiveProcesses == 0;
    }
    return true;
  }

  const ConPtyApi& api_;
  PseudoConsole console_;
  Handle input_;   // keystrokes to the shell
  Handle output_;  // what the console draws
  Handle process_;
  Handle job_;
};

std::wstring system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT size = ::GetSystemDirectoryW(buffer, MAX_PATH);
  return size > 0 && size < MAX_PATH ? std::wstring(buffer, size) : L"C:\\Windows\\System32";
}

}  // namespace

std::string default_shell() {
  const std::filesystem::path powershell =
      std::filesystem::path(system_folder()) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
  std::error_code ec;
  if (std::filesystem::is_regular_file(powershell, ec)) return win::narrow(powershell.wstring());
  // Systems without it (Wine among them) still have the command interpreter.
  if (const wchar_t* comspec = _wgetenv(L"ComSpec"); comspec != nullptr && *comspec != L'\0') {
    return win::narrow(comspec);
  }
  return win::narrow((std::filesystem::path(system_folder()) / L"cmd.exe").wstring());
}

std::string shell_display_name(const std::string& shell) {
  std::wstring stem = std::filesystem::path(win::widen(shell)).stem().wstring();
  std::wstring lowered = stem;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  if (lowered == L"powershell" || lowered == L"pwsh") return "PowerShell";
  return win::narrow(stem);
}

std::unique_ptr<Pty> start_pty(const std::string& shell, const std::filesystem::path& cwd) {
  const ConPtyApi* api = conpty_api();
  if (api == nullptr) return nullptr;
  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  if (!::CreatePipe(&input_read, &input_write, nullptr, 0)) return nullptr;
  Handle in_read(input_read);
  Handle in_write(input_write);
  if (!::CreatePipe(&output_read, &output_write, nullptr, 0)) return nullptr;
  Handle out_read(output_read);
  Handle out_write(output_write);

  PseudoConsole console = nullptr;
  if (FAILED(api->create(COORD{80, 24}, in_read.get(), out_write.get(), 0, &console))) {
    return nullptr;
  }
  // The console holds its own copies of its ends.
  in_read.reset();
  out_write.reset();

  SIZE_T attribute_bytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_bytes);
  std::vector<unsigned char> attribute_storage(attribute_bytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // Null standard handles: else a worker whose own are redirected hands them
  // down, and the shell writes there instead of to its console.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  bool ready = ::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes) &&
               ::UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, console,
                                           sizeof console, nullptr, nullptr);
  startup.lpAttributeList = attributes;

  Handle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ready = ready && job &&
          ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);

  std::wstring command = win::quote_argument(win::widen(shell)) + L" -NoLogo";
  if (shell_display_name(shell) != "PowerShell") command = win::quote_argument(win::widen(shell));
  auto environment = shell_environment();
  const std::wstring folder = cwd.wstring();
  PROCESS_INFORMATION info{};
  ready = ready && ::CreateProcessW(
                       nullptr, command.data(), nullptr, nullptr, FALSE,
                       EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                       environment.data(), folder.c_str(), &startup.StartupInfo, &info);
  if (attribute_bytes > 0) ::DeleteProcThreadAttributeList(attributes);
  if (!ready) {
    api->close(console);
    return nullptr;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  // Inside the job before it runs, so every child it starts is in it too.
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    ::TerminateProcess(process.get(), 1);
    api->close(console);
    return nullptr;
  }
  ::ResumeThread(thread.get());
  return std::make_unique<ConPty>(*api, console, std::move(in_write), std::move(out_read),
                                  std::move(process), std::move(job));
}

}  // namespace zavo::worker
