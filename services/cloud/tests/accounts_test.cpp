/*
 * End-to-end tests of accounts, sessions, limits and the service's own guards. Most start a fresh
 * TestCloud, sign up over HTTP and judge the service by status codes and JSON answers; codes sent
 * to users are read from an outbox file in the data directory. A few reach into the database to
 * age rows or to check that they are gone, and the last one runs the real executable. Since limits
 * and accounts build up within one TestCloud, the order of calls inside a test matters.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "support.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "zavo/encoding.hpp"

namespace zavo::cloud::test {
namespace {

// A body that registration accepts as it stands. Tests overwrite one field at a time, so a refusal
// can be blamed on that field alone.
json registration(const std::string& email) {
  return json{{"email", email},
              {"password", "senha-forte-1"},
              {"display_name", "Maria da Silva"},
              {"documento", "12.345.678/9012-34"},
              {"aceite_termos_versao", "2026-01"}};
}

// Sends every request at the same moment, each from its own thread, and
// returns the answers in order.
std::vector<HttpResult> all_at_once(const TestCloud& cloud, const std::string& path,
                                    const std::vector<json>& bodies) {
  // The promise is a starting gate: each thread waits on its own copy of the shared future until
  // set_value releases them all. The async policy is needed, since a deferred task would run only
  // at get(), one after another. The captured references stay valid because every answer is
  // collected before the function returns.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<HttpResult>> answers;
  for (const auto& body : bodies) {
    answers.push_back(std::async(std::launch::async, [&cloud, &path, body, start] {
      start.wait();
      return cloud.call("POST", path, body);
    }));
  }
  go.set_value();
  std::vector<HttpResult> out;
  for (auto& a : answers) out.push_back(a.get());
  return out;
}

std::string last_code(const std::filesystem::path& outbox) {
  std::string text = read_file(outbox);
  std::smatch m;
  std::string code;
  std::regex re("Seu código é ([0-9]{6})");
  // Each match overwrites the one before, so the newest code in the outbox wins. Without a match
  // the result is empty, which is why callers check for six characters.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    code = (*it)[1];
  }
  return code;
}

TEST(Accounts, RegisterLoginAndMe) {
  TestCloud cloud;
  // The mixed case here and the padding in the sign-in below check that the address is normalized
  // both when stored and when looked up.
  auto reg = cloud.call("POST", "/api/auth/register", registration("Maria@Example.com"));
  ASSERT_EQ(reg.status, 200) << reg.body;
  EXPECT_EQ(reg.j["access_token"].get<std::string>().size(), 64u);
  const json& user = reg.j["user"];
  EXPECT_EQ(user["email"], "maria@example.com");
  EXPECT_EQ(user["cadastro_completo"], true);
  EXPECT_EQ(user["termos_pendentes"], false);
  EXPECT_EQ(user["has_password"], true);

  auto login = cloud.call("POST", "/api/auth/login",
                          json{{"email", " maria@example.com "}, {"password", "senha-forte-1"}});
  ASSERT_EQ(login.status, 200) << login.body;
  auto me = cloud.call("GET", "/api/auth/me", std::nullopt, login.j["access_token"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.j["email"], "maria@example.com");

  auto wrong = cloud.call("POST", "/api/auth/login",
                          json{{"email", "maria@example.com"}, {"password", "senha-errada"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.detail(), "E-mail ou senha incorretos.");

  // Sent in lower case although the account was made with capitals, so the 409 also shows that
  // uniqueness ignores case.
  auto dup = cloud.call("POST", "/api/auth/register", registration("maria@example.com"));
  EXPECT_EQ(dup.status, 409);
  EXPECT_FALSE(dup.detail().empty());
}

TEST(Accounts, RegisterRejectsBadBodies) {
  TestCloud cloud;
  struct Case {
    const char* field;
    json value;
    const char* detail_part;
  };
  // Each row breaks one rule and names a fragment its message must contain. The strings with an
  // embedded NUL are given a length, since a bare literal would end at the NUL and hide the case.
  // 1234567 is one character short of eight, and 65 letters are one more than the 64 allowed
  // before the @. U+202E reverses the display order of text, and the bytes C2 85 are a control
  // character beyond ASCII. The last row sends a number where a string is required.
  const std::vector<Case> cases{
      {"password", "1234567", "8 caracteres"},
      {"documento", "123.456.789-012", "CPF ou o CNPJ"},
      {"documento", "12345", "CPF ou o CNPJ"},
      {"display_name", "Al", "nome completo"},
      {"email", "sem-arroba", "e-mail"},
      {"email", std::string("maria\0@example.com", 19), "e-mail"},
      {"email", "maria@example.com\x01", "e-mail"},
      {"email", "ma\x7fria@example.com", "e-mail"},
      {"email", "x@.com.br", "e-mail"},
      {"email", "x@localhost", "e-mail"},
      {"email", "x@exemplo..com", "e-mail"},
      {"email", "x@-exemplo.com", "e-mail"},
      {"email", "x@exemplo.com.", "e-mail"},
      {"email", "x@10.0.0.1", "e-mail"},
      {"email", "maria silva@example.com", "e-mail"},
      {"email", "maria@exem plo.com", "e-mail"},
      {"email", "a@b@example.com", "e-mail"},
      {"email", ".maria@example.com", "e-mail"},
      {"email", std::string(65, 'a') + "@example.com", "e-mail"},
      {"email", "a@" + std::string(250, 'b') + ".com", "e-mail"},
      {"display_name", std::string("Maria\0da Silva", 15), "controle"},
      {"display_name", "Maria\x1b[31m da Silva", "controle"},
      {"display_name", "Maria\nda Silva", "controle"},
      {"display_name", "Maria \u202eavliS ad", "controle"},
      {"display_name", "Maria \xc2\x85 da Silva", "controle"},
      {"aceite_termos_versao", "1999-01", "Termos"},
      {"password", 12345678, "senha"},
  };
  for (const auto& c : cases) {
    // All 27 bodies must get 400, more than the ten registrations one address is allowed in a
    // later test, so refused bodies must not use up that allowance.
    json body = registration("x@example.com");
    body[c.field] = c.value;
    auto r = cloud.call("POST", "/api/auth/register", body);
    EXPECT_EQ(r.status, 400) << c.field << " " << r.body;
    EXPECT_NE(r.detail().find(c.detail_part), std::string::npos) << r.detail();
  }
  // Recovery and the profile form must apply the same address and name rules as registration, so
  // each is probed with one bad value.
  auto forgot = cloud.call("POST", "/api/auth/senha/esqueci", json{{"email", "x@.com.br"}});
  EXPECT_EQ(forgot.status, 400);
  std::string token = cloud.sign_up("perfil@example.com");
  auto profile = cloud.call(
      "POST", "/api/auth/profile",
      json{{"display_name", "Empresa\x07 Ltda"}, {"documento", "12.345.678/9012-34"}}, token);
  EXPECT_EQ(profile.status, 400);
  EXPECT_NE(profile.detail().find("controle"), std::string::npos) << profile.detail();
  auto missing = cloud.call("POST", "/api/auth/register", json{{"email", "x@example.com"}});
  EXPECT_EQ(missing.status, 400);
  auto not_json = http_request("POST", cloud.url("/api/auth/register"), std::nullopt, {},
                               {"Content-Type: application/json"});
  EXPECT_EQ(not_json.status, 400);  // empty body is an empty object: fields missing
  // Sign-in without a body must also answer 400 and not fail inside the handler.
  auto broken = cloud.call("POST", "/api/auth/login", std::nullopt, {}, {});
  EXPECT_EQ(broken.status, 400);
}

TEST(Accounts, RegisterAcceptsOrdinaryAddressesAndNames) {
  TestCloud cloud;
  struct Case {
    std::string email;
    std::string stored;
    std::string name;
  };
  // Guards against rules that are too strict: plus tags, apostrophes, hyphens, subdomains and
  // punycode domains pass, as do digits and accents in names. The address is stored in lower case,
  // while the name comes back unchanged.
  const std::vector<Case> cases{
      {"ana+tarefas@example.com", "ana+tarefas@example.com", "Ana Souza"},
      {"Joao.Silva@Sub.Dominio.COM.br", "joao.silva@sub.dominio.com.br", "João da Silva"},
      {"o'neil_x-y@exemplo-site.com.br", "o'neil_x-y@exemplo-site.com.br", "Oficina 3 Irmãos Ltda"},
      {"c@xn--caf-dma.com", "c@xn--caf-dma.com", "Çé Ñandú"},
  };
  for (const auto& c : cases) {
    json body = registration(c.email);
    body["display_name"] = c.name;
    auto r = cloud.call("POST", "/api/auth/register", body);
    ASSERT_EQ(r.status, 200) << c.email << " " << r.body;
    EXPECT_EQ(r.j["user"]["email"], c.stored);
    EXPECT_EQ(r.j["user"]["display_name"], c.name);
  }
}

TEST(Accounts, MalformedJsonIs400) {
  TestCloud cloud;
  // Sent as raw text, because a json value would always serialize to something well-formed.
  auto broken = http_raw("POST", cloud.url("/api/auth/login"), "{not json");
  EXPECT_EQ(broken.status, 400);
  EXPECT_FALSE(broken.detail().empty());
  // Valid JSON, but not an object, so no field could be read from it.
  auto array = http_raw("POST", cloud.url("/api/auth/login"), "[1, 2]");
  EXPECT_EQ(array.status, 400);
}

TEST(Accounts, TokensAreRequiredAndChecked) {
  TestCloud cloud;
  for (const char* path : {"/api/auth/me", "/api/tasks", "/api/staged", "/api/scope",
                           "/api/model-profiles", "/api/procedures", "/api/status"}) {
    auto none = cloud.call("GET", path);
    EXPECT_EQ(none.status, 401) << path;
    EXPECT_FALSE(none.detail().empty());
    // As long as a real token, so it must be refused for being unknown, not for its length.
    auto bad = cloud.call("GET", path, std::nullopt, std::string(64, 'a'));
    EXPECT_EQ(bad.status, 401) << path;
  }
}

TEST(Accounts, LoginIsRateLimitedPerAccount) {
  TestCloud cloud;
  cloud.sign_up("alvo@example.com");
  // Five wrong passwords, each still answered 401, use up the account's allowance.
  for (int i = 0; i < 5; ++i) {
    auto r =
        cloud.call("POST", "/api/auth/login",
                   json{{"email", "alvo@example.com"}, {"password", "chute-" + std::to_string(i)}});
    EXPECT_EQ(r.status, 401);
  }
  // The correct password gets 429 as well: once the limit is reached, the answer no longer depends
  // on the password.
  auto right = cloud.call("POST", "/api/auth/login",
                          json{{"email", "alvo@example.com"}, {"password", "senha-forte-1"}});
  EXPECT_EQ(right.status, 429);
  EXPECT_NE(right.detail().find("tentativas"), std::string::npos);
}

// Every guess is counted before its password is checked, so guesses sent
// together cannot outrun the limit.
TEST(Accounts, SimultaneousWrongLoginsAreCheckedOnlyUpToTheLimit) {
  TestCloud cloud;
  cloud.sign_up("alvo@example.com");
  std::vector<json> guesses;
  for (int i = 0; i < 40; ++i) {
    guesses.push_back(
        json{{"email", "alvo@example.com"}, {"password", "chute-" + std::to_string(i)}});
  }
  // A 401 means the password was really compared; all other answers must be the limit's 429. Of 40
  // guesses, between one and five may be compared, the exact number depending on timing. The lower
  // bound rules out a service that refuses everything.
  int checked = 0;
  for (const auto& r : all_at_once(cloud, "/api/auth/login", guesses)) {
    if (r.status == 401) {
      ++checked;
      continue;
    }
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_EQ(r.detail(), "Muitas tentativas de entrada. Aguarde alguns minutos e tente de novo.");
  }
  EXPECT_GE(checked, 1);
  EXPECT_LE(checked, 5);
  // The burst must leave the account blocked, just as guesses made in sequence do.
  auto right = cloud.call("POST", "/api/auth/login",
                          json{{"email", "alvo@example.com"}, {"password", "senha-forte-1"}});
  EXPECT_EQ(right.status, 429);
}

// At most one hash at a time and none waiting: simultaneous sign-ins past the
// first are told to retry, and that refusal does not count as a guess.
TEST(Accounts, PasswordHashingPastItsBoundIsRefusedAndNotCounted) {
  TestCloud cloud(nullptr, [](Config& c) {
    c.password_hashing.at_once = 1;
    c.password_hashing.waiting = 0;
  });
  // Each sign-in has its own account, so the per-account limit cannot be what refuses it.
  std::vector<json> logins;
  for (int i = 0; i < 4; ++i) {
    std::string email = "fila" + std::to_string(i) + "@example.com";
    cloud.sign_up(email);
    logins.push_back(json{{"email", email}, {"password", "senha-forte-1"}});
  }
  // Which sign-ins lose the race varies from run to run, so the refused bodies are collected for
  // the second half.
  std::vector<json> refused;
  auto answers = all_at_once(cloud, "/api/auth/login", logins);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].status == 200) continue;
    refused.push_back(logins[i]);
    EXPECT_EQ(answers[i].status, 503) << answers[i].body;
    EXPECT_EQ(answers[i].detail(),
              "Muitas tentativas ao mesmo tempo; tente novamente em instantes.");
  }
  // With no refusal the loop below would check nothing and the test would pass empty, so at least
  // one is demanded.
  EXPECT_GE(refused.size(), 1U);
  // Four wrong guesses more stay under the limit of five only if the refusal
  // was not counted.
  for (const auto& body : refused) {
    json wrong = body;
    wrong["password"] = "chute-errado";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cloud.call("POST", "/api/auth/login", wrong).status, 401);
    // Had the 503 counted, it and the four wrong guesses would make five and this sign-in would
    // get 429.
    auto r = cloud.call("POST", "/api/auth/login", body);
    EXPECT_EQ(r.status, 200) << body["email"] << " " << r.body;
  }
}

TEST(Accounts, RegistrationAndRecoveryAreLimitedPerAddress) {
  struct Case {
    std::string path;
    int limit;
    std::function<json(int)> body;
    std::string refusal;
  };
  // Each body function builds a different e-mail address from i, so the caller's network address
  // is the only thing the requests share and the only thing the limit can be counting.
  const std::vector<Case> cases{
      {"/api/auth/register", 10,
       [](int i) { return registration("nova" + std::to_string(i) + "@example.com"); },
       "Muitas contas criadas a partir deste endereço"},
      {"/api/auth/senha/esqueci", 10,
       [](int i) {
         return json{{"email", "pessoa" + std::to_string(i) + "@example.com"}};
       },
       "Muitos pedidos de recuperação de senha"},
      {"/api/auth/senha/redefinir", 20,
       [](int i) {
         return json{{"email", "pessoa" + std::to_string(i) + "@example.com"},
                     {"codigo", "000000"},
                     {"nova_senha", "outra-senha-9"}};
       },
       "Muitos pedidos de recuperação de senha"},
  };
  for (const auto& c : cases) {
    // A new service for each path starts the counters at zero; otherwise one row's requests could
    // spend another's allowance.
    TestCloud cloud;
    for (int i = 0; i < c.limit; ++i) {
      auto r = cloud.call("POST", c.path, c.body(i));
      // Only 429 is ruled out, because the reset requests carry an invented code and are expected
      // to fail in another way.
      EXPECT_NE(r.status, 429) << c.path << " " << i;
    }
    // With a limit of 10, indexes 0 to 9 were let through and index 10 is the first one refused.
    auto over = cloud.call("POST", c.path, c.body(c.limit));
    EXPECT_EQ(over.status, 429) << c.path << " " << over.body;
    EXPECT_NE(over.detail().find(c.refusal), std::string::npos) << over.detail();
  }
}

TEST(Accounts, ChangePasswordEndsOtherSessions) {
  TestCloud cloud;
  std::string first = cloud.sign_up("troca@example.com");
  auto second = cloud.call("POST", "/api/auth/login",
                           json{{"email", "troca@example.com"}, {"password", "senha-forte-1"}});
  // A second session for the same account, needed to tell the caller's session from the others.
  std::string other = second.j["access_token"];

  // A wrong current password gives 403 and a new one that is too short gives 400. Neither may
  // change anything, since the valid change below still uses the original password.
  auto wrong =
      cloud.call("POST", "/api/auth/change-password",
                 json{{"current_password", "errada-123"}, {"new_password", "nova-senha-2"}}, first);
  EXPECT_EQ(wrong.status, 403);
  auto short_pw =
      cloud.call("POST", "/api/auth/change-password",
                 json{{"current_password", "senha-forte-1"}, {"new_password", "curta"}}, first);
  EXPECT_EQ(short_pw.status, 400);

  auto ok = cloud.call(
      "POST", "/api/auth/change-password",
      json{{"current_password", "senha-forte-1"}, {"new_password", "nova-senha-2"}}, first);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.j["has_password"], true);
  // The session that made the change stays valid, the other is ended, and the new password opens a
  // third.
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, first).status, 200);
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, other).status, 401);
  EXPECT_EQ(cloud
                .call("POST", "/api/auth/login",
                      json{{"email", "troca@example.com"}, {"password", "nova-senha-2"}})
                .status,
            200);
}

TEST(Accounts, PasswordResetByCode) {
  TestCloud cloud;
  std::string old_token = cloud.sign_up("esqueci@example.com");
  auto unknown =
      cloud.call("POST", "/api/auth/senha/esqueci", json{{"email", "ninguem@example.com"}});
  auto known =
      cloud.call("POST", "/api/auth/senha/esqueci", json{{"email", "esqueci@example.com"}});
  ASSERT_EQ(known.status, 200);
  // The answer never tells whether the account exists.
  EXPECT_EQ(unknown.j["mensagem"], known.j["mensagem"]);
  auto outbox = cloud.data_dir() / "outbox.txt";
  std::string code = last_code(outbox);
  ASSERT_EQ(code.size(), 6u);
  // Only the outbox shows the difference: nothing was written for the address without an account.
  EXPECT_EQ(read_file(outbox).find("ninguem@example.com"), std::string::npos);

  // Picks a code sure to be wrong even if the real one happens to be 000000.
  std::string wrong_code = code == "000000" ? "111111" : "000000";
  auto bad = cloud.call("POST", "/api/auth/senha/redefinir",
                        json{{"email", "esqueci@example.com"},
                             {"codigo", wrong_code},
                             {"nova_senha", "outra-senha-9"}});
  EXPECT_EQ(bad.status, 400);
  auto good = cloud.call(
      "POST", "/api/auth/senha/redefinir",
      json{{"email", "esqueci@example.com"}, {"codigo", code}, {"nova_senha", "outra-senha-9"}});
  ASSERT_EQ(good.status, 200) << good.body;
  EXPECT_FALSE(good.j["access_token"].get<std::string>().empty());
  // A reset hands out a new session and ends those opened before it.
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, old_token).status, 401);
  auto again = cloud.call(
      "POST", "/api/auth/senha/redefinir",
      json{{"email", "esqueci@example.com"}, {"codigo", code}, {"nova_senha", "mais-uma-senha"}});
  EXPECT_EQ(again.status, 400);  // single use
}

TEST(Accounts, ResetCodeStopsAfterTooManyWrongGuesses) {
  TestCloud cloud;
  cloud.sign_up("chute@example.com");
  cloud.call("POST", "/api/auth/senha/esqueci", json{{"email", "chute@example.com"}});
  std::string code = last_code(cloud.data_dir() / "outbox.txt");
  // Guesses run from 100000 to 100004, with 999999 standing in if one happens to be the real code,
  // so all five are wrong.
  for (int i = 0; i < 5; ++i) {
    std::string guess = std::to_string(100000 + i);
    if (guess == code) guess = "999999";
    cloud.call(
        "POST", "/api/auth/senha/redefinir",
        json{{"email", "chute@example.com"}, {"codigo", guess}, {"nova_senha", "outra-senha-9"}});
  }
  auto right = cloud.call(
      "POST", "/api/auth/senha/redefinir",
      json{{"email", "chute@example.com"}, {"codigo", code}, {"nova_senha", "outra-senha-9"}});
  // The right code is now refused too. The status is 400 and not 429: the code itself is spent,
  // while six requests stay well below the limit of 20 per address.
  EXPECT_EQ(right.status, 400);
}

// Sessions and reset codes are aged in the database: a second past their
// end they no longer open anything.
TEST(Accounts, ExpiredSessionsAndResetCodesAreRefused) {
  TestCloud cloud;
  Database& db = cloud.app().database();
  const json credentials{{"email", "prazo@example.com"}, {"password", "senha-forte-1"}};
  std::string aged = cloud.sign_up("prazo@example.com");
  // A second session that is left alone, to show that expiry touches one session and not the whole
  // account.
  std::string fresh = cloud.call("POST", "/api/auth/login", credentials).j["access_token"];
  ASSERT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, aged).status, 200);
  // The table holds the token's SHA-256 in hex, so the row is found by hashing the token. Moving
  // the end one second into the past avoids waiting for it.
  db.execute("UPDATE sessions SET expires_at = ? WHERE token_hash = ?",
             {now_unix() - 1, encoding::sha256_hex(aged)});
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, aged).status, 401);
  EXPECT_EQ(cloud.call("GET", "/api/tasks", std::nullopt, aged).status, 401);
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, fresh).status, 200);

  auto outbox = cloud.data_dir() / "outbox.txt";
  auto reset = [&](const std::string& code) {
    return cloud.call(
        "POST", "/api/auth/senha/redefinir",
        json{{"email", "prazo@example.com"}, {"codigo", code}, {"nova_senha", "outra-senha-9"}});
  };
  cloud.call("POST", "/api/auth/senha/esqueci", json{{"email", "prazo@example.com"}});
  std::string code = last_code(outbox);
  ASSERT_EQ(code.size(), 6u);
  // No filter is needed, as this database holds a single account's codes.
  db.execute("UPDATE reset_codes SET expires_at = ?", {now_unix() - 1});
  EXPECT_EQ(reset(code).status, 400);
  // A refused reset must leave the account as it was: the open session and the old password both
  // still work.
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, fresh).status, 200);
  EXPECT_EQ(cloud.call("POST", "/api/auth/login", credentials).status, 200);

  // A code within its time still works.
  cloud.call("POST", "/api/auth/senha/esqueci", json{{"email", "prazo@example.com"}});
  // last_code returns the newest message, so this uses the second code and not the expired one.
  auto renewed = reset(last_code(outbox));
  EXPECT_EQ(renewed.status, 200) << renewed.body;
}

TEST(Accounts, TermsProfileAndGoogleWithoutClient) {
  TestCloud cloud;
  std::string token = cloud.sign_up("termos@example.com");
  auto terms = cloud.call("GET", "/api/auth/termos");
  ASSERT_EQ(terms.status, 200);
  EXPECT_EQ(terms.j["versao"], "2026-01");
  EXPECT_FALSE(terms.j["texto"].get<std::string>().empty());
  // Only the current version can be accepted; any other text gives 400.
  EXPECT_EQ(cloud.call("POST", "/api/auth/termos/aceite", json{{"versao", "velha"}}, token).status,
            400);
  auto accepted = cloud.call("POST", "/api/auth/termos/aceite", json{{"versao", "2026-01"}}, token);
  EXPECT_EQ(accepted.j["termos_pendentes"], false);

  // Letters are allowed in the first twelve places of the longer document format, with two digits
  // at the end.
  auto profile = cloud.call(
      "POST", "/api/auth/profile",
      json{{"display_name", "Empresa Ltda"}, {"documento", "AB.CDE.FGH/IJKL-12"}}, token);
  ASSERT_EQ(profile.status, 200) << profile.body;
  EXPECT_EQ(profile.j["display_name"], "Empresa Ltda");
  EXPECT_EQ(profile.j["cadastro_completo"], true);
  EXPECT_EQ(cloud
                .call("POST", "/api/auth/profile",
                      json{{"display_name", "Empresa Ltda"}, {"documento", "123"}}, token)
                .status,
            400);

  // The default test configuration has no Google client, so the start route answers 503 and names
  // the missing setting. Polling for a state that was never issued gives 404.
  auto google = cloud.call("GET", "/api/auth/google/start");
  EXPECT_EQ(google.status, 503);
  EXPECT_NE(google.detail().find("GOOGLE_CLIENT_ID"), std::string::npos);
  EXPECT_EQ(cloud.call("GET", "/api/auth/google/poll?state=desconhecido").status, 404);
}

TEST(Accounts, GoogleStartBuildsTheConsentAddress) {
  // Placeholder credentials are enough, because the test only inspects the address that is built
  // and plays Google's callback itself.
  TestCloud cloud(nullptr, [](Config& c) {
    c.google_client_id = "cliente-123";
    c.google_client_secret = "segredo";
  });
  auto start = cloud.call("GET", "/api/auth/google/start");
  ASSERT_EQ(start.status, 200) << start.body;
  std::string url = start.j["auth_url"];
  std::string state = start.j["state"];
  EXPECT_EQ(url.rfind("https://accounts.google.com/o/oauth2/v2/auth?", 0), 0u);
  EXPECT_NE(url.find("client_id=cliente-123"), std::string::npos);
  // The state ties the three calls together: it is handed out at the start, carried in the consent
  // address, and used by both the poll and the callback.
  EXPECT_NE(url.find("state=" + state), std::string::npos);
  auto poll = cloud.call("GET", "/api/auth/google/poll?state=" + state);
  EXPECT_EQ(poll.j["status"], "pending");
  // The user cancels at Google: the poll reports it once.
  auto cb = cloud.call("GET", "/api/auth/google/callback?state=" + state + "&error=access_denied");
  EXPECT_EQ(cb.status, 200);
  // The callback page itself answers 200 to the browser; the refusal reaches the app through this
  // poll, which turns from pending to 400.
  EXPECT_EQ(cloud.call("GET", "/api/auth/google/poll?state=" + state).status, 400);
}

TEST(Accounts, DeleteAccountRemovesEverything) {
  TestCloud cloud;
  std::string token = cloud.sign_up("sair@example.com");
  // Gives the account a row in another table, so the check on procedures below has something to
  // prove.
  cloud.call("POST", "/api/procedures", json{{"name", "P"}, {"roteiro_md", "# x"}}, token);
  // Deletion needs both the address typed again and the password. Each is wrong once here, giving
  // 400 and 403, and the account must survive both.
  auto wrong_email = cloud.call("POST", "/api/auth/account/delete",
                                json{{"confirm_email", "outro@example.com"},
                                     {"password", "senha-forte-1"},
                                     {"apagar_slm", false}},
                                token);
  EXPECT_EQ(wrong_email.status, 400);
  auto wrong_pw = cloud.call(
      "POST", "/api/auth/account/delete",
      json{
          {"confirm_email", "sair@example.com"}, {"password", "errada-123"}, {"apagar_slm", false}},
      token);
  EXPECT_EQ(wrong_pw.status, 403);
  // Capitals in the confirmation are accepted, as they are at registration.
  auto ok = cloud.call("POST", "/api/auth/account/delete",
                       json{{"confirm_email", "SAIR@example.com"},
                            {"password", "senha-forte-1"},
                            {"apagar_slm", false}},
                       token);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(cloud.call("GET", "/api/auth/me", std::nullopt, token).status, 401);
  EXPECT_EQ(cloud
                .call("POST", "/api/auth/login",
                      json{{"email", "sair@example.com"}, {"password", "senha-forte-1"}})
                .status,
            401);
  // Looks at the tables directly, since a 401 alone would not show that the rows are gone. Only
  // one account was ever made, so each table must be empty.
  auto db = open_test_database(cloud.data_dir());
  for (const char* table : {"users", "sessions", "procedures"}) {
    EXPECT_EQ(db->query(std::string("SELECT 1 FROM ") + table).size(), 0u) << table;
  }
  cloud.sign_up("sair@example.com");  // the address is free again
}

TEST(Service, CorsAndHostGuards) {
  TestCloud cloud;
  // The two origins the app is expected to call from; each must be echoed back exactly.
  for (const char* origin : {"zavo://app", "http://localhost:1420"}) {
    auto r =
        cloud.call("GET", "/api/auth/termos", std::nullopt, {}, {std::string("Origin: ") + origin});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["access-control-allow-origin"], origin);
    // A browser sends the preflight without a token, so it must succeed even on a route that
    // requires one.
    auto pre = cloud.call("OPTIONS", "/api/tasks", std::nullopt, {},
                          {std::string("Origin: ") + origin, "Access-Control-Request-Method: POST",
                           "Access-Control-Request-Headers: authorization, content-type"});
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.headers["access-control-allow-origin"], origin);
  }
  auto foreign =
      cloud.call("GET", "/api/auth/termos", std::nullopt, {}, {"Origin: https://evil.example"});
  EXPECT_EQ(foreign.status, 403);
  // The refusal carries no allow header either, so a browser would not let the page read the
  // answer.
  EXPECT_EQ(foreign.headers.count("access-control-allow-origin"), 0u);
  // Host is checked separately from Origin: this request has no Origin, yet the unfamiliar name
  // alone gives 403.
  auto rebinding =
      cloud.call("GET", "/api/auth/termos", std::nullopt, {}, {"Host: evil.example:8710"});
  EXPECT_EQ(rebinding.status, 403);
  auto unknown = cloud.call("GET", "/api/nada");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_FALSE(unknown.detail().empty());
}

// The real executable, started as operators start it: secrets are private and
// no secret reaches the log.
TEST(Service, ExecutableStartsWithListenAndDataAndKeepsSecretsOutOfLogs) {
  TempDir dir;
  auto data = dir.path / "dados";
  auto log = dir.path / "stderr.log";
  CloudProcess proc = start_process(data, log);
  std::string base = proc.base;
  auto reg = http_request("POST", base + "/api/auth/register", registration("log@example.com"));
  ASSERT_EQ(reg.status, 200) << reg.body;
  std::string token = reg.j["access_token"];
  // A failed sign-in with a password used nowhere else, so the log search below covers the error
  // path as well as the successful one.
  http_request("POST", base + "/api/auth/login",
               json{{"email", "log@example.com"}, {"password", "senha-errada-77"}});
  http_request("GET", base + "/api/auth/me", std::nullopt, token);
  int status = stop_process(proc, SIGTERM);
  // SIGTERM must lead to an orderly exit with code 0, not to death by signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string text = read_file(log);
  // Proves the log was captured at all; on an empty file the searches for secrets would pass
  // without meaning anything.
  EXPECT_NE(text.find("\"listening\""), std::string::npos);
  for (const std::string& secret :
       {token, std::string("senha-forte-1"), std::string("senha-errada-77")}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
  struct stat st {};
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the directory is open to its
  // owner only, and the secrets file can be read and written by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((data / "secrets.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zavo::cloud::test
