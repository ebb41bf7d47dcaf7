#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "accounts/mailer.hpp"
#include "accounts/password_gate.hpp"
#include "config.hpp"
#include "db/database.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

struct AuthUser {
  std::string id;
  std::string email;
  std::string token_hash;  // of the session this request came with
};

// Sliding-window counter of attempts per key, kept in the database so every
// instance on it counts against the same limit. An attempt is counted before
// the check it pays for, so simultaneous requests cannot all pass the limit.
class AttemptLimiter {
 public:
  AttemptLimiter(Database& db, std::string scope, int max_attempts, std::chrono::seconds window)
      : db_(db), scope_(std::move(scope)), max_(max_attempts), window_(window) {}
  // Counts one attempt; false, counting nothing, when the key is at its limit.
  [[nodiscard]] bool try_count(const std::string& key);
  // Takes back one counted attempt: it was never checked, or it succeeded
  // where only failures should count.
  void uncount(const std::string& key);
  void clear(const std::string& key);

 private:
  Database& db_;
  std::string scope_;
  int max_;
  std::chrono::seconds window_;
};

class AccountService {
 public:
  AccountService(Database& db, const Config& cfg, Mailer& mailer);

  json register_user(const json& body, const std::string& peer);
  json login(const json& body, const std::string& peer);
  json me(const AuthUser& u);
  json terms() const;
  json accept_terms(const AuthUser& u, const json& body);
  json complete_profile(const AuthUser& u, const json& body);
  json change_password(const AuthUser& u, const json& body);
  void delete_account(const AuthUser& u, const json& body);
  json forgot_password(const json& body, const std::string& peer);
  json reset_password(const json& body, const std::string& peer);

  json google_start();
  json google_poll(const std::string& state);
  // The browser lands here after the Google consent page; answers an HTML page.
  std::string google_callback(const std::string& state, const std::string& code,
                              const std::string& error);

  // Bearer token from the Authorization header (or the `token` query value
  // when `allow_query` is set, for event streams). Throws 401.
  AuthUser require_user(const http::Request& req, bool allow_query = false);
  std::optional<AuthUser> authenticate(const std::string& token);

  PasswordGate::Queue password_queue() { return passwords_.queue(); }

  // Runs before an account's rows are deleted (its runs are stopped there).
  void on_delete(std::function<void(const std::string& user_id)> hook) {
    before_delete_ = std::move(hook);
  }

 private:
  json user_json(const std::string& user_id);
  json issue_session(const std::string& user_id);
  std::string redirect_uri() const;

  Database& db_;
  const Config& cfg_;
  Mailer& mailer_;
  PasswordGate passwords_;
  std::function<void(const std::string& user_id)> before_delete_;
  // Failed sign-ins; an attempt in flight counts until it succeeds.
  AttemptLimiter login_by_account_{db_, "login_conta", 5, std::chrono::minutes(15)};
  AttemptLimiter login_by_address_{db_, "login_endereco", 30, std::chrono::minutes(15)};
  // Every request, whatever its outcome.
  AttemptLimiter forgot_by_account_{db_, "recuperar_conta", 5, std::chrono::hours(1)};
  AttemptLimiter register_by_address_{db_, "cadastro_endereco", 10, std::chrono::hours(1)};
  AttemptLimiter forgot_by_address_{db_, "recuperar_endereco", 10, std::chrono::hours(1)};
  AttemptLimiter reset_by_address_{db_, "redefinir_endereco", 20, std::chrono::hours(1)};

  struct GoogleState {
    std::chrono::steady_clock::time_point expires;
    std::optional<json> result;  // AuthResult once signed in
    std::string error;
  };
  std::mutex google_mutex_;
  std::map<std::string, GoogleState> google_states_;
};

void register_auth_routes(http::Router& router, AccountService& accounts);

// Helpers shared with other modules.
std::string normalize_email(const std::string& raw);
bool document_valid(const std::string& documento);

}  // namespace zavo::cloud
