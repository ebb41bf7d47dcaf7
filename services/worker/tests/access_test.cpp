// Every route and the terminal socket answer only a caller that shows the
// secret the desktop program gave this run, over real loopback HTTP.
#include <iomanip>
#include <iostream>
#include <sstream>

#include "fixture.hpp"

namespace zavo::worker::testing {
namespace {

using nlohmann::json;

class AccessTest : public WorkerFixture {
 protected:
  // Differs from the real secret in its last character only and keeps its length, so a check of
  // the length or of a prefix alone would let it through and fail the test. Needs a non-empty
  // token_.
  std::string wrong_token() const {
    auto wrong = token_;
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    return wrong;
  }

  // Gives 101 when the handshake is accepted, otherwise the status of the refusal. An accepted
  // socket is closed again and given up to five seconds to finish, so that one call does not leave
  // its socket attached for the next.
  int socket_status(const http::Headers& headers, const std::string& query) {
    try {
      auto socket = http::WebSocketClient::connect(
          ws_base() + "/terminal" + query, headers, [](std::string_view) {}, [] {});
      socket->close();
      socket->wait_closed(std::chrono::seconds(5));
      return 101;
    } catch (const http::HandshakeRefused& e) {
      return e.status();
    }
  }

  struct Session {
    std::string id, key;
  };
  Session create_session() {
    auto created = call("POST", "/terminal/sessions", {{"cwd", work_.string()}});
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value; the caller goes on with empty strings if the fields are absent.
    EXPECT_EQ(created.status, 200) << created.raw;
    return {created.body.value("session_id", ""), created.body.value("chave", "")};
  }
};

// One request to try; group only labels its row in the printed table.
struct Route {
  const char* group;
  std::string method, path;
  json body;
};

// Crosses 23 routes with 9 callers, 207 requests in all, then checks through a caller with the
// secret that the state is unchanged.
TEST_F(AccessTest, EveryRouteRefusesCallersWithoutTheSecretAndDoesNothing) {
  authorise({work_.string()});
  const auto folder = enc(work_.string());
  // Made with the secret, before the refusals start, so the DELETE row carries a real id and key
  // and only the missing secret can stop it.
  const auto session = create_session();
  // The bodies ask for real changes, such as a new folder or protection turned off, so the checks
  // at the end would notice a request that got through. The last row names a route that does not
  // exist: it must be refused like the others, not answered with 404.
  const Route routes[] = {
      {"/local", "GET", "/local/fs/list?path=" + folder, nullptr},
      {"/local", "POST", "/local/fs/mkdir", {{"name", "nova"}, {"parent", work_.string()}}},
      {"/local", "GET", "/local/fs/preview?path=" + folder, nullptr},
      {"/local", "GET", "/local/fs/raw?path=" + folder, nullptr},
      {"/local", "POST", "/local/terminal/abrir", {{"path", work_.string()}}},
      {"/terminal", "POST", "/terminal/sessions", {{"cwd", work_.string()}}},
      {"/terminal", "DELETE", "/terminal/sessions/" + session.id + "?chave=" + session.key,
       nullptr},
      {"/canal", "POST", "/canal/configurar", {{"servidor", "http://127.0.0.1:9"}, {"token", "t"}}},
      {"/canal", "POST", "/canal/pastas", {{"pastas", json::array({other_.string()})}}},
      {"/canal", "GET", "/canal/estado", nullptr},
      {"/canal", "POST", "/canal/sair", nullptr},
      {"/protecao", "GET", "/protecao/estado?pasta=" + folder, nullptr},
      {"/protecao", "POST", "/protecao/geral", {{"ativa", false}}},
      {"/protecao", "POST", "/protecao/nivel", {{"pasta", work_.string()}, {"nivel", "desligada"}}},
      {"/protecao", "GET", "/protecao/glossario?pasta=" + folder, nullptr},
      {"/protecao", "POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"X"}}}},
      {"/protecao", "GET", "/protecao/modelo", nullptr},
      {"/protecao", "POST", "/protecao/modelo/baixar", nullptr},
      {"/protecao", "POST", "/protecao/proteger", {{"pasta", work_.string()}, {"texto", "x"}}},
      {"/protecao", "POST", "/protecao/restaurar", {{"pasta", work_.string()}, {"texto", "x"}}},
      {"/dependencies", "GET", "/dependencies/status", nullptr},
      {"/dependencies", "POST", "/dependencies/tesseract/install", nullptr},
      {"(nenhuma)", "GET", "/nao/existe", nullptr},
  };
  // The order matters to the table below, which prints seen[0] (no secret) and seen[2] (wrong
  // secret). The near misses cover another scheme, a bare secret, an empty one, one character too
  // few and one too many.
  const std::pair<const char*, http::Headers> callers[] = {
      {"sem chave, sem Origin", {}},
      {"sem chave, Origin zavo://app", {{"Origin", "zavo://app"}}},
      {"chave errada", {{"Authorization", "Bearer " + wrong_token()}}},
      {"outro esquema", {{"Authorization", "Basic " + token_}}},
      {"chave sem o esquema", {{"Authorization", token_}}},
      {"Bearer vazio", {{"Authorization", "Bearer "}}},
      {"prefixo da chave", {{"Authorization", "Bearer " + token_.substr(0, token_.size() - 1)}}},
      {"chave e mais", {{"Authorization", "Bearer " + token_ + "0"}}},
      {"chave na consulta", {}},  // ?token=<secret> is not a way in
  };
  std::ostringstream table;
  table << std::left << std::setw(14) << "grupo" << std::setw(8) << "método" << std::setw(44)
        << "rota"
        << "sem chave / chave errada\n";
  for (const auto& route : routes) {
    std::vector<int> seen;
    for (const auto& [who, headers] : callers) {
      auto path = route.path;
      // The separator depends on the route: /canal/estado gets "?token=", while /local/fs/list
      // already has a query and gets "&token=".
      if (std::string(who) == "chave na consulta")
        path += (path.find('?') == std::string::npos ? "?token=" : "&token=") + token_;
      auto answer = send(route.method, path, route.body, headers);
      // An absent header means 401, a header that does not match means 403. "Bearer " with nothing
      // after it is still a header with content, so it counts among the 403 cases.
      const bool missing =
          headers.count("Authorization") == 0 || headers.at("Authorization").empty();
      const int expected = missing ? 401 : 403;
      EXPECT_EQ(answer.status, expected) << route.path << " — " << who << ": " << answer.raw;
      EXPECT_FALSE(answer.body.value("detail", "").empty()) << answer.raw;
      // Neither the secret nor the answer a holder would get leaks out.
      EXPECT_EQ(answer.raw.find(token_), std::string::npos);
      EXPECT_EQ(answer.raw.find(work_.string()), std::string::npos) << answer.raw;
      if (expected == 401) {
        // HTTP requires a 401 to name the scheme the caller should use.
        EXPECT_EQ(answer.headers["WWW-Authenticate"], "Bearer");
      }
      seen.push_back(answer.status);
    }
    table << std::setw(14) << route.group << std::setw(8) << route.method << std::setw(44)
          << route.path.substr(0, route.path.find('?')) << seen[0] << " / " << seen[2] << "\n";
  }

  // The terminal socket, refused at the handshake.
  const auto query = "?session_id=" + session.id + "&chave=" + session.key;
  // The session id and its key are both right in this query, so the refusals can come only from
  // the secret of the run.
  const int no_secret = socket_status({{"Origin", "zavo://app"}}, query);
  const int wrong =
      socket_status({{"Origin", "zavo://app"},
                     {"Sec-WebSocket-Protocol", "zavo-terminal, zavo-token." + wrong_token()}},
                    query);
  EXPECT_EQ(no_secret, 401);
  EXPECT_EQ(wrong, 403);
  // A secret in the query counts as no credentials at all, hence 401 and not 403.
  EXPECT_EQ(socket_status({{"Origin", "zavo://app"}}, query + "&token=" + token_), 401);
  table << std::setw(14) << "/terminal" << std::setw(8) << "WS" << std::setw(44) << "/terminal"
        << no_secret << " / " << wrong << "\n";
  std::cout << table.str();

  // Nothing of what was asked happened: the folders, the protection switch,
  // the glossary and the session are as they were.
  auto state = call("GET", "/canal/estado");
  ASSERT_EQ(state.status, 200);
  // One of the refused requests asked for other_ in place of work_, so an unchanged list shows
  // that it had no effect.
  EXPECT_EQ(state.body["pastas"], json::array({work_.string()}));
  EXPECT_EQ(state.body["configurado"], false);
  EXPECT_FALSE(std::filesystem::exists(work_ / "nova"));
  EXPECT_EQ(call("GET", "/protecao/estado?pasta=" + folder).body["chave_ativa"], true);
  EXPECT_EQ(call("GET", "/protecao/glossario?pasta=" + folder).body["nomes"], json::array());
  // Attaching with the secret still works, which shows that the refused DELETE did not end the
  // session.
  EXPECT_EQ(
      socket_status({{"Sec-WebSocket-Protocol", "zavo-terminal, zavo-token." + token_}}, query),
      101);
}

TEST_F(AccessTest, TheHolderOfTheSecretGetsInEveryWay) {
  authorise({work_.string()});
  // The scheme's name is case-insensitive.
  for (auto scheme : {"Bearer ", "bearer ", "BEARER "}) {
    // A read-only route, so the same request can be repeated for each spelling and the status
    // depends on the header alone.
    EXPECT_EQ(send("GET", "/canal/estado", nullptr, {{"Authorization", scheme + token_}}).status,
              200)
        << scheme;
  }
  // A refusal to the page still carries its CORS headers, or it could not
  // read why it was refused.
  auto refused = send("GET", "/canal/estado", nullptr, {{"Origin", "zavo://app"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.headers["Access-Control-Allow-Origin"], "zavo://app");
  // The browser's preflight carries no credentials; it is answered and runs
  // nothing, and it allows the header the page then sends.
  auto preflight = send("OPTIONS", "/terminal/sessions", nullptr,
                        {{"Origin", "zavo://app"},
                         {"Access-Control-Request-Method", "POST"},
                         {"Access-Control-Request-Headers", "authorization,content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Headers"], "authorization,content-type");
  // Without an Origin, OPTIONS is no preflight: refused like any request.
  EXPECT_EQ(send("OPTIONS", "/terminal/sessions", nullptr, {}).status, 401);

  // The socket: the page's subprotocol offer, or a tool's header; the worker
  // chooses the terminal protocol and never echoes the secret.
  const auto session = create_session();
  const auto query = "?session_id=" + session.id + "&chave=" + session.key;
  EXPECT_EQ(socket_status({{"Origin", "zavo://app"},
                           {"Sec-WebSocket-Protocol", "zavo-terminal, zavo-token." + token_}},
                          query),
            101);
  // A tool that is no browser can set Authorization on the handshake; the browser's WebSocket API
  // cannot, hence the subprotocol offer above.
  EXPECT_EQ(socket_status({{"Authorization", "Bearer " + token_}}, query), 101);
  // A subprotocol offer is read only on a WebSocket handshake.
  EXPECT_EQ(
      send("GET", "/canal/estado", nullptr, {{"Sec-WebSocket-Protocol", "zavo-token." + token_}})
          .status,
      401);
}

// Pins the bound from both sides: 31 characters are refused with an exception, 32 are accepted.
TEST(AccessTokenTest, TooShortASecretIsRefused) {
  EXPECT_THROW(AccessToken(""), std::invalid_argument);
  EXPECT_THROW(AccessToken(std::string(31, 'x')), std::invalid_argument);
  EXPECT_NO_THROW(AccessToken(std::string(32, 'x')));
}

}  // namespace
}  // namespace zavo::worker::testing
