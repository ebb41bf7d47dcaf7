/*
 * Checks what the page may ask of the host: which operations a call's origin may use, which
 * targets may be opened outside the app, and how a path is shown in the file manager. The first
 * two are pure decisions and run as tables of cases. Showing a path goes through the FileManager
 * interface, which a recording class implements here, so no file manager is started.
 */
#include <gtest/gtest.h>

#include "lib/grant.hpp"
#include "lib/native_commands.hpp"
#include "lib/open_target.hpp"

namespace zavo {
namespace {

const std::vector<std::string> kHostOrigins{"zavo://app"};

// Both halves of the origin have to match, the window label and the page's origin. The worker
// token is granted to main_page but refused when just the origin or just the window differs.
TEST(Grant, AllowsListedOperationsOnlyToTheMainWindowsOwnPages) {
  const Grant grant = main_window_grant(kHostOrigins);
  const CallOrigin main_page{"main", "zavo://app"};
  struct Case {
    CallOrigin origin;
    const char* op;
    bool allowed;
  };
  // Operations are granted one by one and not per plug-in: opening a dialog is allowed, while
  // saving or showing a message through the same plug-in is not.
  for (const Case& c : {
           Case{main_page, "plugin:opener|open", true},
           Case{main_page, "plugin:dialog|open", true},
           Case{main_page, "plugin:updater|check", true},
           Case{main_page, "plugin:resources|close", true},
           Case{main_page, "plugin:worker|token", true},
           Case{CallOrigin{"main", "https://example.com"}, "plugin:worker|token", false},
           Case{CallOrigin{"other", "zavo://app"}, "plugin:worker|token", false},
           Case{main_page, "plugin:window|close", false},
           Case{main_page, "plugin:window|set_size", false},
           Case{main_page, "plugin:process|exit", false},
           Case{main_page, "plugin:dialog|save", false},
           Case{main_page, "plugin:dialog|message", false},
           Case{main_page, "plugin:opener|execute", false},
           Case{main_page, "plugin:fs|read_file", false},
           Case{CallOrigin{"main", "https://example.com"}, "plugin:opener|open", false},
           Case{CallOrigin{"main", "null"}, "plugin:app|version", false},
           Case{CallOrigin{"other", "zavo://app"}, "plugin:opener|open", false},
       }) {
    EXPECT_EQ(grant.allows(c.origin, c.op), c.allowed) << c.origin.page_origin << " " << c.op;
  }
  // Host commands are checked without an operation name, by the same pair of window and origin.
  EXPECT_TRUE(grant.allows_host_command(main_page));
  EXPECT_FALSE(grant.allows_host_command({"main", "https://example.com"}));
  EXPECT_FALSE(grant.allows_host_command({"popup", "zavo://app"}));
}

TEST(ShellOpen, PatternAndAllowList) {
  const config::OpenerHosts hosts;
  const std::string cloud = "https://nuvem.zavo.example";
  struct Case {
    const char* target;
    bool allowed;
  };
  // Hosts are compared as whole names or at a dot: checkout.pagbank.com.br passes and
  // evilpagbank.com.br does not. In an address with "@", the part before it is user info, so the
  // host of the accounts case is evil.example.
  for (const Case& c : {
           Case{"mailto:xy", true},
           Case{"mailto:x", false},  // the pattern wants a word character and more
           Case{"mailto:suporte@zavo.example", true},
           Case{"tel:5511999999999", true},
           Case{"http://127.0.0.1:8710/api/pagar/1", true},
           Case{"http://127.0.0.1:1/", true},
           Case{"https://accounts.google.com/o/oauth2/v2/auth?x=1", true},
           Case{"https://nuvem.zavo.example/api/pagar/abc", true},
           Case{"https://nuvem.zavo.example/api/tasks", false},
           Case{"https://sandbox.asaas.com/c/123", true},
           Case{"https://www.asaas.com/c/1", true},
           Case{"https://asaas.com/c/1", true},
           Case{"https://pagamento.pagseguro.uol.com.br/x", true},
           Case{"https://checkout.pagbank.com.br/x", true},
           Case{"https://evilpagbank.com.br/x", false},
           Case{"https://example.com/", false},
           Case{"https://accounts.google.com@evil.example/", false},
           // Some handlers take "host\" for user info and go to the host after the "@".
           Case{R"(https://accounts.google.com\@evil.example/)", false},
           Case{R"(https://sandbox.asaas.com\@evil.example/c/1)", false},
           Case{R"(https://nuvem.zavo.example\@evil.example/api/pagar/abc)", false},
           Case{R"(http://127.0.0.1\@evil.example/)", false},
           Case{R"(https://checkout.pagbank.com.br\@evil.example/x)", false},
           Case{"http://127.0.0.1.evil.example/", false},
           Case{"http://localhost:1420/", false},
           Case{"file:///etc/passwd", false},
           Case{"javascript:alert(1)", false},
           Case{"https://", false},
           Case{"mailto:", false},
       }) {
    EXPECT_EQ(may_open(c.target, hosts, cloud), c.allowed) << c.target;
  }
  // Clicked links only need the shape.
  EXPECT_TRUE(matches_open_pattern("https://console.provider.example/keys"));
  // The pattern alone already turns down these schemes, without any list of hosts.
  EXPECT_FALSE(matches_open_pattern("file:///tmp/x"));
  EXPECT_FALSE(matches_open_pattern("ftp://host/x"));
}

// Forward slashes turn into backslashes, and the path is wrapped in double quotes after the comma
// so that a name with a space stays in one piece. A path that already has backslashes keeps them.
TEST(RevealInFolder, ExplorerArgumentSelectsTheItemWithBackslashes) {
  EXPECT_EQ(explorer_select_argument("C:/Users/ana/Documentos/relatório final.docx"),
            "/select,\"C:\\Users\\ana\\Documentos\\relatório final.docx\"");
  EXPECT_EQ(explorer_select_argument("D:\\dados\\pasta"), "/select,\"D:\\dados\\pasta\"");
}

// Records each path it is asked to show and answers with `failure`; an empty optional means that
// it worked.
class RecordingFileManager final : public FileManager {
 public:
  std::optional<std::string> show_item(const std::string& path) override {
    shown.push_back(path);
    return failure;
  }
  std::vector<std::string> shown;
  std::optional<std::string> failure;
};

TEST(RevealInFolder, MissingPathIsCaminhoNaoEncontradoAndStartsNothing) {
  RecordingFileManager fm;
  // The path is checked before the file manager is asked, and an empty path counts as missing too.
  // The empty `shown` list below proves that no request went out.
  EXPECT_EQ(revelar_na_pasta(fm, "/nao/existe/zavo-xyz"), "Caminho não encontrado");
  EXPECT_EQ(revelar_na_pasta(fm, ""), "Caminho não encontrado");
  EXPECT_TRUE(fm.shown.empty());

  const auto dir = ::testing::TempDir();
  // An existing path is handed over unchanged, and success comes back as an empty optional.
  EXPECT_EQ(revelar_na_pasta(fm, dir), std::nullopt);
  EXPECT_EQ(fm.shown, std::vector<std::string>{dir});
  // An error from the file manager reaches the caller word for word.
  fm.failure = "Nenhum gerenciador de arquivos";
  EXPECT_EQ(revelar_na_pasta(fm, dir), "Nenhum gerenciador de arquivos");
}

}  // namespace
}  // namespace zavo
