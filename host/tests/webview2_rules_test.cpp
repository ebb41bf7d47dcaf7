// The Windows window's rules that need no web view runtime: asset requests on
// the host's scheme, whose messages reach the bridge, and the relay's format.
#include <gtest/gtest.h>

#include "shell/bridge.hpp"
#include "shell/relay_script.hpp"
#include "shell/webview2_rules.hpp"

namespace zavo::shell::webview2 {
namespace {

// Feeds fixed inputs to the window's plain functions and compares their answers, so no window or
// page takes part. The tests follow a message's way: a URI becomes an asset path or nothing, a
// call gets its origin from its sender and the page on show, the relay's text becomes an id and a
// message for the bridge, and the answer returns as text under the same id. One test joins the
// origin rule to a real Bridge and its grant. The tests share no state, so their order doesn't
// matter.
TEST(WebView2Rules, OnlyTheHostsOwnOriginNamesAnAsset) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // Scheme and host match whatever their case, but the host must be exactly app: another name, a
  // longer one or a port gives no path. Query and fragment are dropped, so /assets/app.js?v=3#top
  // yields /assets/app.js, and a URI without a path yields /.
  const Case cases[] = {
      {"zavo://app/index.html", "/index.html"},
      {"zavo://app/assets/app.js?v=3#top", "/assets/app.js"},
      {"zavo://app", "/"},
      {"ZAVO://APP/index.html", "/index.html"},
      {"zavo://other/index.html", std::nullopt},
      {"zavo://app.evil/index.html", std::nullopt},
      {"zavo://app:8080/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"http://localhost:1420/index.html", std::nullopt},
      {"zavo:app/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_asset_path(c.uri), c.path) << c.uri;
}

TEST(WebView2Rules, CallsCountAsTheHostPageOnlyWhileItIsShown) {
  struct Case {
    const char* source;
    const char* shown;
    const char* origin;
  };
  // The sender's origin stands only when the shown page has the same one; paths may differ, as in
  // the first row. The third row keeps a foreign origin because both sides agree, so refusing it
  // is left to the grant below.
  const Case cases[] = {
      {"zavo://app/index.html", "zavo://app/tarefas", "zavo://app"},
      {"zavo://app/index.html", "https://evil.example/", "null"},
      {"https://evil.example/x", "https://evil.example/x", "https://evil.example"},
      {"https://evil.example/x", "zavo://app/index.html", "null"},
      {"about:blank", "zavo://app/index.html", "null"},
      {"", "", "null"},
  };
  for (const auto& c : cases) {
    const auto origin = call_origin("main", c.source, c.shown);
    EXPECT_EQ(origin.page_origin, c.origin) << c.source << " shown " << c.shown;
    EXPECT_EQ(origin.window_label, "main");
  }
  // Through the grant: a foreign page that the view shows is still refused.
  Bridge bridge(main_window_grant({"zavo://app"}));
  int ran = 0;
  bridge.add_command({"encerrar_worker", {}, [&](const nlohmann::json&) {
                        ++ran;
                        return CallResult::success();
                      }});
  const std::string message = R"({"cmd":"encerrar_worker","args":{}})";
  // Starts as a success, so the check below passes only if the bridge really answered with a
  // refusal.
  CallResult refused = CallResult::success();
  bridge.dispatch(call_origin("main", "https://evil.example/", "https://evil.example/"), message,
                  [&](CallResult r) { refused = std::move(r); });
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(ran, 0);
  bridge.dispatch(call_origin("main", "zavo://app/index.html", "zavo://app/index.html"), message,
                  [](CallResult) {});
  EXPECT_EQ(ran, 1);
}

TEST(WebView2Rules, RelayCallsNeedAnObjectWithAPositiveId) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"encerrar_worker","args":{}})", 7},
      {R"({"id":8,"cmd":"plugin:opener|open"})", 8},
      {R"({"id":0,"cmd":"x"})", std::nullopt},
      {R"({"id":-1,"cmd":"x"})", std::nullopt},
      {R"({"id":"7","cmd":"x"})", std::nullopt},
      {R"({"id":1.5,"cmd":"x"})", std::nullopt},
      {R"({"cmd":"x"})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {"não é json", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto call = parse_relay_call(c.text);
    // Stops the test on a mismatch, so that *c.id below is read only when it holds a value.
    ASSERT_EQ(call.has_value(), c.id.has_value()) << c.text;
    if (call) {
      EXPECT_EQ(call->id, *c.id) << c.text;
    }
  }
  // The bridge reads the call as the relay sent it, arguments defaulting to {}.
  const auto call = parse_relay_call(R"({"id":8,"cmd":"plugin:opener|open"})");
  ASSERT_TRUE(call);
  const auto message = nlohmann::json::parse(call->message);
  EXPECT_EQ(message["cmd"], "plugin:opener|open");
  EXPECT_EQ(message["args"], nlohmann::json::object());
}

TEST(WebView2Rules, AnswersCarryTheIdAndTheResultAsText) {
  const auto ok = nlohmann::json::parse(relay_answer(3, CallResult::success({{"a", 1}})));
  EXPECT_EQ(ok["id"], 3);
  // The text field is itself a JSON document inside a string, hence the second parse.
  const auto ok_text = nlohmann::json::parse(ok["text"].get<std::string>());
  EXPECT_EQ(ok_text, (nlohmann::json{{"ok", true}, {"value", {{"a", 1}}}}));

  const auto failed =
      nlohmann::json::parse(relay_answer(4, CallResult::failure("Operação não permitida: x")));
  const auto failed_text = nlohmann::json::parse(failed["text"].get<std::string>());
  EXPECT_EQ(failed_text, (nlohmann::json{{"ok", false}, {"error", "Operação não permitida: x"}}));
}

TEST(WebView2Rules, ScriptsAndHeadersNameWhatTheyServe) {
  EXPECT_EQ(asset_headers("text/html; charset=utf-8"),
            "Content-Type: text/html; charset=utf-8\r\nX-Content-Type-Options: nosniff");
  // The relay keeps to the top frame of the listed origins.
  const auto relay = relay_script({"zavo://app"});
  EXPECT_NE(relay.find(R"(["zavo://app"])"), std::string::npos);
  EXPECT_NE(relay.find("window.top !== window"), std::string::npos);
  // Event details travel as one JSON string, quotes and all.
  const auto event = host_event_script({{"channel", 2}, {"message", "a\"b"}});
  // The quote in a"b is escaped once for the inner JSON and again for the string around it. The
  // match needs channel before message, which holds because nlohmann::json sorts object keys.
  EXPECT_NE(event.find(R"("{\"channel\":2,\"message\":\"a\\\"b\"}")"), std::string::npos);
}

}  // namespace
}  // namespace zavo::shell::webview2
