/*
 * Sends raw JSON messages to the bridge as a page would, and checks both the answer and what
 * actually ran. The rig joins a bridge with the opener plug-in and one plain command, whose
 * effects land in a list of addresses and a counter, so a test can show that a refused call did
 * nothing. The worker plug-in is added by the one test that needs it. The dialog test stands apart
 * and calls its options reader directly.
 */
#include <gtest/gtest.h>

#include "lib/grant.hpp"
#include "shell/bridge.hpp"
#include "shell/dialog_options.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/worker_token_plugin.hpp"

namespace zavo::shell {
namespace {

// Keeps each address instead of opening it. The nullopt it returns reaches the caller as a
// successful call with a null value.
class RecordingOpener final : public UriOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override {
    opened.push_back(uri);
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

struct BridgeRig {
  // Declared before the bridge so that it is destroyed after it: the plug-in inside the bridge
  // works on this very object.
  RecordingOpener opener;
  Bridge bridge{main_window_grant({"zavo://app"})};
  int reveal_calls = 0;

  BridgeRig() {
    bridge.add_plugin(
        std::make_shared<OpenerPlugin>(opener, config::OpenerHosts{}, "http://127.0.0.1:8710"));
    // The handler captures `this`, so a rig has to stay where it was constructed.
    bridge.add_command({"revelar_na_pasta", {"caminho"}, [this](const nlohmann::json&) {
                          ++reveal_calls;
                          return CallResult::success();
                        }});
  }
  CallResult call(const std::string& message, const CallOrigin& origin = {"main", "zavo://app"}) {
    // Starts as a failure, so a call that is never answered cannot pass for a success.
    CallResult out = CallResult::failure("no answer");
    int answers = 0;
    // The callback writes to locals of this function, so the answer has to arrive before dispatch
    // returns; the count also catches a second answer.
    bridge.dispatch(origin, message, [&](CallResult r) {
      out = std::move(r);
      ++answers;
    });
    EXPECT_EQ(answers, 1) << message;
    return out;
  }
};

TEST(Bridge, DispatchesAllowedCallsAndRefusesTheRestWithoutRunningThem) {
  BridgeRig rig;
  auto ok = rig.call(R"({"cmd":"plugin:opener|open","args":{"path":"mailto:xy"}})");
  EXPECT_TRUE(ok.ok);
  EXPECT_TRUE(ok.value.is_null());
  EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"mailto:xy"});

  // No window plug-in is registered here, yet the error speaks of a missing permission and names
  // the command.
  auto refused = rig.call(R"({"cmd":"plugin:window|close","args":{}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Operação não permitida: plugin:window|close");

  // The window label is the right one and only the page's origin differs. That alone must stop
  // plug-in commands and plain commands alike, leaving the counts at one and zero.
  auto foreign = rig.call(R"({"cmd":"plugin:opener|open","args":{"path":"mailto:y"}})",
                          {"main", "https://example.com"});
  EXPECT_FALSE(foreign.ok);
  auto foreign_command = rig.call(R"({"cmd":"revelar_na_pasta","args":{"caminho":"/"}})",
                                  {"main", "https://example.com"});
  EXPECT_FALSE(foreign_command.ok);
  EXPECT_EQ(rig.reveal_calls, 0);
  EXPECT_EQ(rig.opener.opened.size(), 1u);
}

TEST(Bridge, TheWorkerSecretGoesOnlyToTheMainWindowsOwnPages) {
  BridgeRig rig;
  // A long run of one letter is easy to search for in the refusals below.
  const std::string secret(64, 'f');
  rig.bridge.add_plugin(std::make_shared<WorkerTokenPlugin>(secret));
  const auto message = R"({"cmd":"plugin:worker|token","args":{}})";
  auto mine = rig.call(message);
  ASSERT_TRUE(mine.ok) << mine.error;
  EXPECT_EQ(mine.value, secret);
  // Each stranger has just one thing wrong: the first two the page's origin, the last the window's
  // label.
  for (const CallOrigin& stranger :
       {CallOrigin{"main", "https://example.com"}, CallOrigin{"main", "null"},
        CallOrigin{"other", "zavo://app"}}) {
    auto refused = rig.call(message, stranger);
    EXPECT_FALSE(refused.ok) << stranger.page_origin;
    // The value and the error text are both searched, since a refusal could also give the secret
    // away in its message.
    EXPECT_EQ(refused.value.dump().find(secret), std::string::npos);
    EXPECT_EQ(refused.error.find(secret), std::string::npos);
  }
  EXPECT_FALSE(rig.call(R"({"cmd":"plugin:worker|other","args":{}})").ok);
}

TEST(Bridge, ShellOpenChecksTheTargetAndLinksOnlyNeedTheShape) {
  BridgeRig rig;
  EXPECT_FALSE(rig.call(R"({"cmd":"plugin:opener|open","args":{"path":"file:///etc"}})").ok);
  EXPECT_FALSE(
      rig.call(R"({"cmd":"plugin:opener|open","args":{"path":"https://example.com/"}})").ok);
  // The same site that `open` has just refused is accepted as a link, while a file address fails
  // through both commands.
  EXPECT_TRUE(
      rig.call(R"({"cmd":"plugin:opener|open_link","args":{"path":"https://example.com/k"}})").ok);
  EXPECT_FALSE(
      rig.call(R"({"cmd":"plugin:opener|open_link","args":{"path":"file:///etc/passwd"}})").ok);
  EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"https://example.com/k"});
}

TEST(Bridge, BadMessagesAndArgumentsAreRejectedBeforeAnythingRuns) {
  BridgeRig rig;
  // From broken JSON through wrong shapes to missing or wrongly typed arguments and unknown
  // commands; each must still get exactly one answer, which the rig checks.
  for (const char* message :
       {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})",
        R"({"cmd":"revelar_na_pasta","args":[]})", R"({"cmd":"revelar_na_pasta","args":{}})",
        R"({"cmd":"revelar_na_pasta","args":{"caminho":7}})", R"({"cmd":"nao_existe"})",
        R"({"cmd":"plugin:opener|open"})", R"({"cmd":"plugin:updater|check"})"}) {
    EXPECT_FALSE(rig.call(message).ok) << message;
  }
  EXPECT_EQ(rig.reveal_calls, 0);
  EXPECT_EQ(rig.call(R"({"cmd":"revelar_na_pasta","args":{"caminho":7}})").error,
            "Argumento inválido `caminho` do comando `revelar_na_pasta`: esperado um texto");
  // A well-formed call does run, so the zero above comes from the refusals and not from a command
  // that never works.
  EXPECT_TRUE(rig.call(R"({"cmd":"revelar_na_pasta","args":{"caminho":"/tmp"}})").ok);
  EXPECT_EQ(rig.reveal_calls, 1);
}

// The folder picker's options: defaults by kind, wrong-typed fields ignored,
// options that are not an object refused.
TEST(DialogOptions, DefaultsByKindAndRefusesOptionsThatAreNotAnObject) {
  struct Case {
    const char* args;
    std::optional<std::pair<std::string, bool>> read;  // title, directory
  };
  // The default title follows the kind: with "directory":"sim" the flag is ignored, so the file
  // title "Abrir" is expected. Arguments that are themselves an array count as having no options,
  // whereas an array under "options" is refused.
  const Case cases[] = {
      {R"({})", std::pair<std::string, bool>{"Abrir", false}},
      {R"({"options":{}})", std::pair<std::string, bool>{"Abrir", false}},
      {R"({"options":{"directory":true}})", std::pair<std::string, bool>{"Escolher pasta", true}},
      {R"({"options":{"directory":"sim"}})", std::pair<std::string, bool>{"Abrir", false}},
      {R"({"options":{"directory":true,"title":"Pasta do projeto"}})",
       std::pair<std::string, bool>{"Pasta do projeto", true}},
      {R"({"options":{"title":7}})", std::pair<std::string, bool>{"Abrir", false}},
      {R"({"options":[]})", std::nullopt},
      {R"({"options":"pasta"})", std::nullopt},
      {R"([])", std::pair<std::string, bool>{"Abrir", false}},
  };
  for (const auto& c : cases) {
    const auto read = open_dialog_options(nlohmann::json::parse(c.args));
    // Has to stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.args;
    if (read) {
      EXPECT_EQ(read->title, c.read->first) << c.args;
      EXPECT_EQ(read->directory, c.read->second) << c.args;
    }
  }
}

}  // namespace
}  // namespace zavo::shell
