/*
 * Checks the small building blocks of the services: origin and host screening, atomic file writes,
 * log redaction, query decoding and the router's error answers. Several tests walk a table of
 * inputs and compare each answer, so a new rule is often just one more row. The tests share no
 * fixture; files go under a randomly named temporary folder, and the router test turns logging off
 * and back on around its work.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <random>

#include "zavo/files.hpp"
#include "zavo/http.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"
#include "zavo/router.hpp"
#include "zavo/security.hpp"

using namespace zavo::http;
namespace fs = std::filesystem;

namespace {

// The path is fixed, so in these tests an answer can depend only on the method and the headers
// given.
Request with_headers(std::string method, Headers headers) {
  Request r;
  r.method = std::move(method);
  r.path = "/x";
  r.headers = std::move(headers);
  return r;
}

TEST(OriginPolicyTest, AllowsOnlyListedOriginsAndNeverWildcard) {
  OriginPolicy policy({"zavo://app", "http://localhost:1420"});
  struct Case {
    Headers headers;
    bool allowed;
  } cases[] = {
      {{}, true},
      {{{"Origin", "zavo://app"}}, true},
      {{{"origin", "http://localhost:1420"}}, true},
      {{{"Origin", "http://localhost:1421"}}, false},
      {{{"Origin", "https://evil.example"}}, false},
      {{{"Origin", "null"}}, false},
      {{{"Origin", "zavo://app.evil"}}, false},
  };
  for (const auto& c : cases) {
    auto request = with_headers("GET", c.headers);
    EXPECT_EQ(policy.allows(request), c.allowed);
    // The three calls must agree: allows() gives the verdict, screen() returns a reply only when
    // the request must stop there, and decorate() adds headers to a reply made elsewhere.
    auto screened = policy.screen(request);
    Headers out;
    policy.decorate(request, out);
    if (c.allowed) {
      EXPECT_FALSE(screened.has_value());
    } else {
      ASSERT_TRUE(screened.has_value());
      EXPECT_EQ(screened->status, 403);
      EXPECT_TRUE(screened->headers.count("Access-Control-Allow-Origin") == 0);
      EXPECT_TRUE(out.empty());
    }
    // The row without Origin has no value to echo. In the other allowed rows the only header is
    // the origin itself, which must come back instead of a wildcard.
    if (c.allowed && !c.headers.empty()) {
      EXPECT_EQ(out["Access-Control-Allow-Origin"], c.headers.begin()->second);
    }
  }
}

// An allowed preflight also ends in screen(), so a returned reply does not by itself mean refusal;
// the status, 204 or 403, tells them apart.
TEST(OriginPolicyTest, AnswersPreflightForAllowedOriginOnly) {
  OriginPolicy policy({"zavo://app"});
  auto ok = policy.screen(with_headers(
      "OPTIONS", {{"Origin", "zavo://app"}, {"Access-Control-Request-Headers", "content-type"}}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->status, 204);
  EXPECT_EQ(ok->headers["Access-Control-Allow-Origin"], "zavo://app");
  EXPECT_EQ(ok->headers["Access-Control-Allow-Headers"], "content-type");
  EXPECT_NE(ok->headers["Access-Control-Allow-Methods"].find("DELETE"), std::string::npos);
  auto refused = policy.screen(with_headers("OPTIONS", {{"Origin", "http://evil"}}));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 403);
}

TEST(HostCheckTest, AcceptsOnlyLoopbackWithThePort) {
  struct Case {
    std::string host;
    bool ok;
  } cases[] = {{"127.0.0.1:8765", true},  {"localhost:8765", true},       {"LOCALHOST:8765", true},
               {"[::1]:8765", true},      {"127.0.0.1", false},           {"127.0.0.1:80", false},
               {"evil.com:8765", false},  {"127.0.0.1.evil:8765", false}, {"", false},
               {"x127.0.0.1:8765", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(host_is_loopback(with_headers("GET", {{"Host", c.host}}), 8765), c.ok) << c.host;
  }
  EXPECT_FALSE(host_is_loopback(with_headers("GET", {}), 8765));
}

// The first write finds no parent folder and has to create it; the second finds the target in
// place and has to replace it.
TEST(FilesTest, WriteAtomicReplacesWithOwnerOnlyFileAndLeavesNoTemp) {
  auto dir = fs::temp_directory_path() / ("zavo-files-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  auto target = dir / "sub" / "settings.json";
  zavo::files::write_atomic(target, "first");
  zavo::files::write_atomic(target, "second");
  EXPECT_EQ(zavo::files::read_file(target).value(), "second");
#ifndef _WIN32  // Windows files carry no POSIX mode bits; the user's profile guards them
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "sub")) ++entries;
  // A temporary file left beside the target would make this two.
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(zavo::files::read_file(dir / "missing").has_value());
  // A target that cannot be replaced (a folder) fails and keeps no temp file.
  fs::create_directories(dir / "busy");
  EXPECT_THROW(zavo::files::write_atomic(dir / "busy", "x"), fs::filesystem_error);
  entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  // The two entries are sub and busy.
  EXPECT_EQ(entries, 2);
  fs::remove_all(dir);
}

// The password value p is not searched for below, since that letter also occurs in the http
// address that must stay readable.
TEST(LogTest, RedactsSecretsAndContentAtAnyDepth) {
  auto line = zavo::log::format(
      "info", "canal_configurado",
      {{"servidor", "http://127.0.0.1:8710"},
       {"token", "abc123"},
       {"nested", {{"api_key", "k-999"}, {"password", "p"}, {"conteudo", "segredo"}}},
       {"Authorization", "Bearer zzz"}});
  auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["event"], "canal_configurado");
  EXPECT_EQ(parsed["servidor"], "http://127.0.0.1:8710");
  for (const char* secret : {"abc123", "k-999", "segredo", "zzz"}) {
    EXPECT_EQ(line.find(secret), std::string::npos) << secret;
  }
}

// A repeated key keeps its last value, so a ends as 2. An escape that is cut short or not
// hexadecimal stays as written.
TEST(QueryTest, DecodesPercentAndPlusAndToleratesBrokenEscapes) {
  auto q = parse_query("a=1&b=%C3%A9+x&c=%2&d&=e&a=2&f=%zz");
  EXPECT_EQ(q["a"], "2");
  EXPECT_EQ(q["b"], "é x");
  EXPECT_EQ(q["c"], "%2");
  EXPECT_EQ(q["d"], "");
  EXPECT_EQ(q["f"], "%zz");
  EXPECT_EQ(percent_decode("a%00b", false), std::string("a\0b", 3));
}

// The router answers every failure itself, so that the service still adds its
// CORS headers to it: an escaping exception would reach the browser bare.
TEST(RouterTest, HandlerFailuresBecomeAnswersNotExceptions) {
  zavo::log::set_enabled(false);
  Router router;
  router.add("GET", "/refused", [](const Request&) -> Reply { throw HttpError(409, "Ocupado."); });
  // Unlike the HttpError text above, this message must not reach the client.
  router.add("GET", "/broken",
             [](const Request&) -> Reply { throw std::runtime_error("segredo interno"); });
  struct Case {
    std::string path;
    int status;
    std::string detail_part;
  } cases[] = {{"/refused", 409, "Ocupado."}, {"/broken", 500, "Erro interno"}};
  for (const auto& c : cases) {
    Request request;
    request.method = "GET";
    request.path = c.path;
    Reply reply;
    EXPECT_NO_THROW(reply = router.dispatch(request)) << c.path;
    auto* response = std::get_if<Response>(&reply);
    ASSERT_NE(response, nullptr) << c.path;
    EXPECT_EQ(response->status, c.status);
    EXPECT_NE(response->body.find(c.detail_part), std::string::npos) << response->body;
    EXPECT_EQ(response->body.find("segredo"), std::string::npos) << response->body;
  }
  zavo::log::set_enabled(true);
}

}  // namespace
