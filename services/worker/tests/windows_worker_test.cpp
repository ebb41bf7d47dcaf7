// The worker's Windows parts: drive-letter and UNC paths through the folder
// guard, atomic replacement, child processes, and terminals on ConPTY.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "document_reading.hpp"
#include "folders.hpp"
#include "process.hpp"
#include "pty.hpp"
#include "zavo/channel_error.hpp"
#include "zavo/files.hpp"
#include "zavo/http.hpp"
#include "zavo/paths.hpp"
#include "zavo/win_text.hpp"

namespace zavo::worker {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zavo-win-" + std::to_string(::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "Docs" / "sub");
    fs::create_directories(root_ / "Docs2");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string text(const fs::path& path) const { return win::narrow(path.wstring()); }
  fs::path root_;
};

using FolderGuardOnWindows = TempFolder;

TEST_F(FolderGuardOnWindows, DriveLetterPathsStayInsideTheAuthorisedFolder) {
  FolderGuard guard;
  const std::string docs = text(root_ / "Docs");
  guard.set_folders({docs});
  std::string upper = docs;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string forward = docs;
  for (auto& c : forward) c = c == '\\' ? '/' : c;
  const char other_drive = docs[0] == 'Z' || docs[0] == 'z' ? 'Y' : 'Z';

  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {docs + "\\sub\\nota.txt", true},
      {docs, true},
      {forward + "/sub/nota.txt", true},
      {upper + "\\SUB\\NOTA.TXT", true},
      {docs + "\\sub\\..\\nota.txt", true},
      {docs + "\\..\\Docs2\\nota.txt", false},
      {text(root_ / "Docs2" / "nota.txt"), false},
      {docs + "2\\nota.txt", false},
      {std::string(1, other_drive) + docs.substr(1) + "\\nota.txt", false},
      {docs.substr(2) + "\\nota.txt", false},  // no drive: relative to the current one
      {"sub\\nota.txt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    bool allowed = true;
    try {
      guard.resolve(c.path);
    } catch (const http::HttpError& e) {
      allowed = false;
      EXPECT_EQ(e.status(), 403) << c.path;
    }
    EXPECT_EQ(allowed, c.allowed) << c.path;
  }
}

TEST_F(FolderGuardOnWindows, AccentedNamesArriveAsTheFilesTheyName) {
  // Created through the wide API: the name the user sees in Explorer.
  const fs::path reports = root_ / L"Relat\u00f3rios";
  fs::create_directories(reports);
  std::ofstream(reports / L"or\u00e7amento.txt") << "x";
  FolderGuard guard;
  guard.set_folders({text(reports)});
  const auto resolved = guard.resolve_existing(text(reports) +
                                               "\\or\xc3\xa7"
                                               "amento.txt");
  EXPECT_EQ(resolved.filename().wstring(), L"or\u00e7amento.txt");
  EXPECT_EQ(win::narrow(resolved.wstring()), text(reports) +
                                                 "\\or\xc3\xa7"
                                                 "amento.txt");
}

// The standard library here reads no server name in \\server\share paths
// (it would take them for folders of the current drive), so network paths are
// refused outright: they can neither be authorised nor reached.
TEST(PathRulesOnWindows, NetworkPathsAreRefusedNeverReadAsLocalFolders) {
  const char* network[] = {
      "\\\\servidor\\equipe\\Docs",
      "\\\\servidor\\equipe\\Docs\\a.txt",
      "//servidor/equipe/Docs/a.txt",
      "\\\\?\\UNC\\servidor\\equipe\\Docs",
      "\\sem\\unidade",
  };
  FolderGuard guard;
  guard.set_folders({"\\\\servidor\\equipe\\Docs"});
  EXPECT_TRUE(guard.folders().empty());
  for (const char* path : network) {
    EXPECT_THROW(paths::parse(path), paths::InvalidPath) << path;
    EXPECT_THROW(guard.resolve(path), http::HttpError) << path;
  }
  EXPECT_TRUE(paths::is_disk_root(paths::parse("C:\\")));
  EXPECT_FALSE(paths::is_disk_root(paths::parse("C:\\Users")));
}

using AtomicReplaceOnWindows = TempFolder;

TEST_F(AtomicReplaceOnWindows, ReplacesAnExistingFileAndLeavesNoTemporary) {
  const auto target = root_ / "Docs" / "relatório.txt";
  files::write_atomic(target, "primeira versão");
  files::write_atomic(target, "segunda versão, mais longa");
  EXPECT_EQ(files::read_file(target), "segunda versão, mais longa");
  // Replacing a file that a reader holds open (as editors and indexers do)
  // still succeeds when the reader shares deletion.
  {
    win::Handle reader(::CreateFileW(target.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    files::write_atomic(target, "terceira");
  }
  EXPECT_EQ(files::read_file(target), "terceira");
  // A new file in a folder that does not exist yet.
  files::write_atomic(root_ / "novo" / "a.json", "{}");
  EXPECT_EQ(files::read_file(root_ / "novo" / "a.json"), "{}");

  std::size_t leftovers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    leftovers += files::is_write_leftover(win::narrow(entry.path().filename().wstring())) ? 1 : 0;
  }
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(AtomicReplaceOnWindows, LeftoversOfCutWritesAreRemovedAndNothingElse) {
  const auto dir = root_ / "Docs";
  std::ofstream(dir / ".a.txt.tmp-Ab12cd") << "x";
  std::ofstream(dir / ".a.txt.tmp-Ab12") << "x";  // not six letters: someone else's
  std::ofstream(dir / "a.txt") << "x";
  fs::create_directories(dir / ".b.tmp-abcdef");  // a folder is never a leftover
  EXPECT_EQ(files::remove_write_leftovers(dir), 1u);
  EXPECT_FALSE(fs::exists(dir / ".a.txt.tmp-Ab12cd"));
  EXPECT_TRUE(fs::exists(dir / ".a.txt.tmp-Ab12"));
  EXPECT_TRUE(fs::exists(dir / "a.txt"));
  EXPECT_TRUE(fs::exists(dir / ".b.tmp-abcdef"));
  EXPECT_EQ(files::remove_write_leftovers(root_ / "nao-existe"), 0u);
}

using ProcessOnWindows = TempFolder;

TEST_F(ProcessOnWindows, RunCapturesOutputAndKillsOnTimeout) {
  const auto done =
      process::run({"cmd.exe", "/c", "echo zavo-saida"}, root_, std::chrono::seconds(30));
  EXPECT_TRUE(done.started);
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_NE(done.output.find("zavo-saida"), std::string::npos) << done.output;

  const auto failed = process::run({"cmd.exe", "/c", "exit 3"}, root_, std::chrono::seconds(30));
  EXPECT_EQ(failed.exit_code, 3);

  const auto start = std::chrono::steady_clock::now();
  const auto slow = process::run({"cmd.exe", "/c", "ping -n 30 127.0.0.1 >NUL"}, root_,
                                 std::chrono::milliseconds(500));
  EXPECT_TRUE(slow.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  EXPECT_FALSE(process::run({"zavo-nao-existe.exe"}, root_, std::chrono::seconds(5)).started);
  EXPECT_TRUE(process::find_in_path("cmd"));
}

// A followed program on this system: its output reaches the watcher while it
// runs, from both pipes' readers, and the watcher ends it long before its
// deadline. The service's commands run in Windows PowerShell.
TEST_F(ProcessOnWindows, AWatcherSeesTheOutputAsItComesAndCanEndTheProgram) {
  std::string seen;
  std::atomic<bool> enough{false};
  process::Watch watch;
  watch.on_output = [&](std::string_view piece) {
    seen.append(piece);
    if (seen.find("zavo-um") != std::string::npos) enough = true;
  };
  watch.stop = [&] { return enough.load(); };
  const auto start = std::chrono::steady_clock::now();
  const auto ran =
      process::run({"cmd.exe", "/c", "echo zavo-um& ping -n 30 127.0.0.1 >NUL& echo zavo-nunca"},
                   root_, std::chrono::seconds(60), std::size_t{1} << 20, &watch);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(ran.stopped);
  EXPECT_FALSE(ran.timed_out);
  EXPECT_NE(seen.find("zavo-um"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("zavo-nunca"), std::string::npos) << seen;

  const auto shell = process::shell_command("Write-Output 'a b'; exit 3");
  ASSERT_GE(shell.size(), 3u);
  EXPECT_EQ(shell.front(), "powershell.exe");
  EXPECT_EQ(shell[shell.size() - 2], "-Command");
  EXPECT_EQ(shell.back(), "Write-Output 'a b'; exit 3");
  EXPECT_NE(std::find(shell.begin(), shell.end(), "-NoProfile"), shell.end());
}

using DocumentsOnWindows = TempFolder;

// The channel's document reading on this system: every office format under
// accented names (CSV and text go through the plain file read); a PDF is
// answered with the reason, and the service then treats it as not read here.
TEST_F(DocumentsOnWindows, OfficeDocumentsAreReadHereAndAPdfIsToldUnread) {
  const fs::path corpus = ZAVO_DOCUMENT_CORPUS;
  const fs::path folder = root_ / L"Relat\u00f3rios";
  fs::create_directories(folder);
  struct Case {
    const char* file;
    const wchar_t* named;
    const char* kind;
    const char* holds;
  };
  const Case cases[] = {
      {"contrato.docx", L"contrato-revis\u00e3o.docx", "docx",
       "## Cl\u00e1usula segunda: do pre\u00e7o"},
      {"contrato.odt", L"contrato.odt", "odt", "| Segunda | 10/03/2027 | R$ 16.250,00 |"},
      {"contrato.rtf", L"contrato.rtf", "rtf", "| Terceira | 10/04/2027 | R$ 16.250,00 |"},
      {"orcamento.xlsx", L"or\u00e7amento.xlsx", "xlsx", "1300 [=B2*C2]"},
      {"orcamento.ods", L"or\u00e7amento.ods", "ods", "5110 [=SUM(D2:D4)]"},
      {"apresentacao.pptx", L"apresenta\u00e7\u00e3o.pptx", "pptx",
       "Notas do apresentador: Lembrar de citar as fotos da fachada."},
  };
  for (const auto& c : cases) {
    const fs::path copy = folder / c.named;
    fs::copy_file(corpus / c.file, copy);
    const nlohmann::json r = read_document(copy, nlohmann::json{{"inteiro", true}});
    EXPECT_TRUE(r.value("documento", false)) << c.file;
    EXPECT_EQ(r.value("tipo", ""), c.kind) << c.file;
    EXPECT_NE(r.value("texto", "").find(c.holds), std::string::npos) << c.file << ":\n"
                                                                     << r.value("texto", "");
  }

  const fs::path pdf = folder / L"parecer-jur\u00eddico.pdf";
  fs::copy_file(corpus / "parecer.pdf", pdf);
  try {
    read_document(pdf, nlohmann::json::object());
    ADD_FAILURE() << "the PDF was read";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.status(), 400);
    EXPECT_STREQ(
        e.what(),
        "a leitura de PDF ainda n\u00e3o est\u00e1 dispon\u00edvel no Zavo deste computador");
  }
}

TEST(TerminalOnWindows, ShellNamesFollowTheProgram) {
  struct Case {
    const char* shell;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "PowerShell"},
      {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", "PowerShell"},
      {"C:\\Windows\\system32\\cmd.exe", "cmd"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_display_name(c.shell), c.name) << c.shell;
}

using TerminalSessionOnWindows = TempFolder;

// Wine's pseudo console starts the shell but ends its session after the
// first screen, and its powershell.exe is a stand-in: the session runs on
// Windows only.
bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(TerminalSessionOnWindows, ConPtySessionEchoesACommand) {
  if (under_wine()) GTEST_SKIP() << "Wine's pseudo console keeps no interactive session";
  auto pty = start_pty(default_shell(), root_);
  ASSERT_TRUE(pty) << "no pseudo console on this system";
  pty->resize(100, 30);
  pty->write("echo zavo-eco-42\r\n");
  std::string seen;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The command's own output too, not only the typed text that the console
  // draws back.
  auto count = [&seen] {
    std::size_t found = 0;
    for (auto at = seen.find("zavo-eco-42"); at != std::string::npos;
         at = seen.find("zavo-eco-42", at + 1)) {
      ++found;
    }
    return found;
  };
  while (count() < 2 && std::chrono::steady_clock::now() < deadline) {
    const long n = pty->read(buffer, sizeof buffer, std::chrono::milliseconds(200));
    if (n < 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_GE(count(), 2u) << seen;
  pty->hang_up();
  // After hanging up, reads end instead of waiting for output forever.
  long last = 0;
  for (int i = 0; i < 100 && last >= 0; ++i) {
    last = pty->read(buffer, sizeof buffer, std::chrono::milliseconds(100));
  }
  EXPECT_LT(last, 0);
  pty->close();
}

}  // namespace
}  // namespace zavo::worker
