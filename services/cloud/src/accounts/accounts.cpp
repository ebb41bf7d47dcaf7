/*
 * Carries out registration, sign-in, password recovery, profile changes, account deletion and
 * Google sign-in over one database. Calls that take a peer address validate their JSON fields
 * first, then count the attempt in a limiter, and only then do the costly or revealing work.
 * Registration, login, password reset and the Google callback all finish in issue_session, whose
 * token authenticate later looks up by its hash. Users, sessions, reset codes and attempt counts
 * live in the database, but pending Google sign-ins live in a mutex-guarded map in this process,
 * so start, callback and poll must reach the same instance.
 */
#include "accounts/accounts.hpp"

#include <algorithm>
#include <cctype>

#include "accounts/field_rules.hpp"
#include "accounts/oauth_client.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/domain_error.hpp"
#include "util/text.hpp"
#include "zavo/encoding.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"
#include "zavo/markup.hpp"

namespace zavo::cloud {

namespace {

// The forgot-password answer and the e-mail both spell out "15 minutos", so change those texts
// together with this value.
constexpr int kResetCodeSeconds = 15 * 60;
// Wrong guesses allowed per code. Attempts start at 0 and the fifth wrong guess stores 5, so the
// next try is refused even with the right code.
constexpr int kResetMaxAttempts = 5;
// Shared by an unknown e-mail, an account without a password and a wrong password, so the answer
// doesn't tell which it was.
const char* const kBadLogin = "E-mail ou senha incorretos.";
// Covers an unknown e-mail and a missing, expired, used-up or wrong code alike, for the same
// reason as kBadLogin.
const char* const kBadCode = "Código inválido ou expirado. Peça um novo código.";
const char* const kTooManyLogins =
    "Muitas tentativas de entrada. Aguarde alguns minutos e tente de novo.";
const char* const kTooManyRegistrations =
    "Muitas contas criadas a partir deste endereço. Aguarde e tente de novo mais tarde.";
const char* const kTooManyResets =
    "Muitos pedidos de recuperação de senha a partir deste endereço. Aguarde e tente de novo "
    "mais tarde.";
const char* const kForgotMessage =
    "Se existir uma conta com este e-mail, enviamos um código de 6 dígitos. Ele vale por 15 "
    "minutos.";

// The minimum counts characters and the maximum counts bytes: "ação1234" has 8 characters in 10
// bytes and passes. The upper bound limits how much input reaches the hash.
void check_password_rules(const std::string& password) {
  if (utf8_length(password) < 8) {
    throw InvalidRequest("A senha precisa de pelo menos 8 caracteres.");
  }
  if (password.size() > 1024) throw InvalidRequest("A senha é longa demais.");
}

// Normalizes before validating, so the value returned is in the form used for lookups in the users
// table.
std::string require_email(const json& body, const char* key = "email") {
  std::string email = normalize_email(http::require_string(body, key, "e-mail"));
  if (!email_valid(email)) throw InvalidRequest("Informe um e-mail válido.");
  return email;
}

// Trims first, so padding can't help a name reach the minimum of 3 characters. The limit of 200 is
// in bytes.
std::string require_name(const json& body) {
  std::string name = trim(http::require_string(body, "display_name", "nome"));
  if (!display_name_valid(name)) {
    throw InvalidRequest("O nome não pode ter caracteres de controle.");
  }
  if (utf8_length(name) < 3) throw InvalidRequest("Informe o nome completo ou a razão social.");
  if (name.size() > 200) throw InvalidRequest("O nome é longo demais.");
  return name;
}

// Runs a password hash or check for an attempt counted in `limiter`. When the
// hashing is too busy to run it the attempt is taken back: nothing was tried.
template <class Work>
auto hash_counted(AttemptLimiter& limiter, const std::string& key, Work work) {
  // Only Unavailable gives the attempt back; any other exception leaves it counted.
  try {
    return work();
  } catch (const Unavailable&) {
    limiter.uncount(key);
    throw;
  }
}

// Returns the trimmed text with its punctuation, so the same number can be stored in more than one
// spelling.
std::string require_document(const json& body) {
  std::string doc = trim(http::require_string(body, "documento", "CPF ou CNPJ"));
  if (!document_valid(doc)) throw InvalidRequest("Informe o CPF ou o CNPJ.");
  return doc;
}

}  // namespace

// Every e-mail that is stored, compared or used as a limiter key must pass through here, or
// lookups will miss. The lambda takes unsigned char because tolower is undefined for negative char
// values.
std::string normalize_email(const std::string& raw) {
  std::string e = trim(raw);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

// Checks the shape only: 11 or 14 letters or digits once the separators are skipped.
// "111.222.333-44" is 14 characters long but counts 11, so it passes; a comma or a tab refuses the
// whole text.
bool document_valid(const std::string& documento) {
  if (documento.size() > 32) return false;
  std::size_t n = 0;
  for (unsigned char c : documento) {
    if (std::isalnum(c)) {
      ++n;
    } else if (c != '.' && c != '-' && c != '/' && c != ' ') {
      return false;
    }
  }
  return n == 11 || n == 14;
}

// ---- AttemptLimiter -------------------------------------------------------

// Keys (addresses, e-mails) are stored hashed: the table is about counting.
bool AttemptLimiter::try_count(const std::string& key) {
  std::string hashed = encoding::sha256_hex(key);
  std::int64_t now = now_ms();
  std::int64_t cutoff =
      now - std::chrono::duration_cast<std::chrono::milliseconds>(window_).count();
  bool counted = false;
  // The purge, the count and the insert share one transaction, so the decision and the row that
  // records it belong together.
  db_.transaction([&] {
    // Purges the whole scope and not just this key, so rows of keys that never return also go. The
    // count below relies on it and has no time condition of its own.
    db_.execute("DELETE FROM auth_attempts WHERE scope = ? AND at_ms < ?", {scope_, cutoff});
    auto n = db_.query_one("SELECT COUNT(*) FROM auth_attempts WHERE scope = ? AND key_hash = ?",
                           {scope_, hashed});
    // Leaves only the lambda, so the purge is kept and try_count returns false. With a maximum of
    // 5, counts 0 to 4 insert a row and 5 refuses. Refused attempts add no row, so a blocked key
    // frees up as its oldest rows age out.
    if (n && n->integer(0) >= max_) return;
    db_.execute("INSERT INTO auth_attempts (id, scope, key_hash, at_ms) VALUES (?, ?, ?, ?)",
                {crypto::random_id(), scope_, hashed, now});
    counted = true;
  });
  return counted;
}

// Removes the newest row of the key. Under simultaneous requests it may be another request's row,
// which is fine because only the number of rows matters. With no row left it does nothing.
void AttemptLimiter::uncount(const std::string& key) {
  db_.execute(
      "DELETE FROM auth_attempts WHERE id = (SELECT id FROM auth_attempts WHERE scope = ? AND "
      "key_hash = ? ORDER BY at_ms DESC LIMIT 1)",
      {scope_, encoding::sha256_hex(key)});
}

void AttemptLimiter::clear(const std::string& key) {
  db_.execute("DELETE FROM auth_attempts WHERE scope = ? AND key_hash = ?",
              {scope_, encoding::sha256_hex(key)});
}

// ---- AccountService --------------------------------------------------------

AccountService::AccountService(Database& db, const Config& cfg, Mailer& mailer)
    : db_(db), cfg_(cfg), mailer_(mailer), passwords_(cfg.password_hashing) {}

// Builds the account view that the session, profile, terms and password calls return, read fresh
// from the database so it shows the change just made.
json AccountService::user_json(const std::string& user_id) {
  auto row = db_.query_one(
      "SELECT email, display_name, documento, termos_versao, password_hash FROM users WHERE id = ?",
      {user_id});
  // The account can be deleted after its session was authenticated; that is reported as a lost
  // session.
  if (!row) throw NotSignedIn("Sessão inválida ou expirada. Entre novamente.");
  // Accounts created through Google start without a document and perhaps without a name, so they
  // stay incomplete until complete_profile fills both. The null tests come before the text is
  // read.
  bool complete =
      !row->is_null(1) && !row->is_null(2) && !row->text(1).empty() && document_valid(row->text(2));
  return json{{"id", user_id},
              {"email", row->text(0)},
              {"display_name", row->is_null(1) ? json(nullptr) : json(row->text(1))},
              {"documento", row->is_null(2) ? json(nullptr) : json(row->text(2))},
              {"cadastro_completo", complete},
              {"termos_pendentes", row->text(3) != cfg_.terms_version},
              {"has_password", !row->is_null(4)}};
}

json AccountService::issue_session(const std::string& user_id) {
  // The plain token exists only in this answer; the table keeps its hash, so a lost token can't be
  // read back.
  std::string token = crypto::random_token();
  // The cast comes before the multiplication so the product is computed in 64 bits. 30 days, for
  // example, give 2592000 seconds.
  std::int64_t expires = now_unix() + static_cast<std::int64_t>(cfg_.session_days) * 86400;
  // Drops only this user's expired sessions; live ones on other devices stay.
  db_.execute("DELETE FROM sessions WHERE user_id = ? AND expires_at < ?", {user_id, now_unix()});
  db_.execute(
      "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
      {encoding::sha256_hex(token), user_id, now_iso(), expires});
  return json{{"access_token", token}, {"token_type", "bearer"}, {"user", user_json(user_id)}};
}

std::optional<AuthUser> AccountService::authenticate(const std::string& token) {
  // The length bound keeps an oversized header from being hashed at all.
  if (token.empty() || token.size() > 256) return std::nullopt;
  std::string hash = encoding::sha256_hex(token);
  // Expiry is tested here because expired rows stay in the table until the user's next sign-in
  // purges them.
  auto row = db_.query_one(
      "SELECT u.id, u.email FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_at > ?",
      {hash, now_unix()});
  if (!row) return std::nullopt;
  // The hash travels with the user so change_password can tell this session from the others.
  return AuthUser{row->text(0), row->text(1), hash};
}

json AccountService::register_user(const json& body, const std::string& peer) {
  std::string email = require_email(body);
  std::string password = http::require_string(body, "password", "senha");
  check_password_rules(password);
  std::string name = require_name(body);
  std::string doc = require_document(body);
  std::string terms = http::require_string(body, "aceite_termos_versao", "versão dos termos");
  if (terms != cfg_.terms_version) {
    throw InvalidRequest("Os Termos de Uso foram atualizados. Recarregue e aceite a versão atual.");
  }
  // Counted after the fields are checked, so a mistyped form costs nothing. A success or an e-mail
  // conflict stays counted.
  if (!register_by_address_.try_count(peer)) throw TooManyAttempts(kTooManyRegistrations);
  // Hashing is slow by design, so it runs before the transaction opens.
  std::string hash =
      hash_counted(register_by_address_, peer, [&] { return passwords_.hash(password); });
  std::string id = crypto::random_id();
  bool created = false;
  db_.transaction([&] {
    // The lookup and the insert share a transaction. This return leaves `created` false, and the
    // conflict is thrown once the transaction has ended.
    if (db_.query_one("SELECT id FROM users WHERE email = ?", {email})) return;
    db_.execute(
        "INSERT INTO users (id, email, password_hash, display_name, documento, termos_versao, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, email, hash, name, doc, terms, now_iso()});
    created = true;
  });
  if (!created) throw Conflict("Já existe uma conta com este e-mail. Entre ou recupere a senha.");
  log::info("account_created", {{"user_id", id}});
  return issue_session(id);
}

json AccountService::login(const json& body, const std::string& peer) {
  // Normalized but not validated: a malformed address simply matches no user and ends as a wrong
  // login.
  std::string email = normalize_email(http::require_string(body, "email", "e-mail"));
  std::string password = http::require_string(body, "password", "senha");
  // Both counters take the attempt before the password is checked; a check
  // that never ran gives it back.
  if (!login_by_address_.try_count(peer)) throw TooManyAttempts(kTooManyLogins);
  // When the account is at its limit no password is checked, so the address gets its attempt back.
  if (!login_by_account_.try_count(email)) {
    login_by_address_.uncount(peer);
    throw TooManyAttempts(kTooManyLogins);
  }
  std::optional<std::string> uid;
  // A database error or a busy hasher says nothing about the password, so both counters get the
  // attempt back before the exception goes on.
  try {
    auto row = db_.query_one("SELECT id, password_hash FROM users WHERE email = ?", {email});
    // The null test keeps accounts that only use Google from reaching verify; they are refused
    // like a wrong password.
    if (row && !row->is_null(1) && passwords_.verify(row->text(1), password)) uid = row->text(0);
  } catch (...) {
    login_by_account_.uncount(email);
    login_by_address_.uncount(peer);
    throw;
  }
  if (!uid) {
    log::warn("login_refused", {{"peer", peer}});
    throw NotSignedIn(kBadLogin);
  }
  // Success wipes the account's earlier failures. The address only gets this attempt back, because
  // clearing it would let one good login erase its failures on other accounts.
  login_by_account_.clear(email);
  login_by_address_.uncount(peer);  // only failures count against an address
  return issue_session(*uid);
}

json AccountService::me(const AuthUser& u) { return user_json(u.id); }

json AccountService::terms() const {
  return json{{"versao", cfg_.terms_version}, {"texto", cfg_.terms_text}};
}

json AccountService::accept_terms(const AuthUser& u, const json& body) {
  std::string versao = http::require_string(body, "versao", "versão");
  // Demands the exact current version, so a client still showing an older text can't record
  // acceptance of the new one.
  if (versao != cfg_.terms_version) {
    throw InvalidRequest(
        "Esta não é a versão atual dos Termos de Uso. Recarregue e tente de novo.");
  }
  db_.execute("UPDATE users SET termos_versao = ? WHERE id = ?", {versao, u.id});
  return user_json(u.id);
}

json AccountService::complete_profile(const AuthUser& u, const json& body) {
  std::string name = require_name(body);
  std::string doc = require_document(body);
  db_.execute("UPDATE users SET display_name = ?, documento = ? WHERE id = ?", {name, doc, u.id});
  return user_json(u.id);
}

json AccountService::change_password(const AuthUser& u, const json& body) {
  // Optional because an account without a password sets its first one here; when a password
  // exists, leaving this out counts as a wrong one.
  auto current = http::optional_string(body, "current_password");
  std::string next = http::require_string(body, "new_password", "nova senha");
  check_password_rules(next);
  auto row = db_.query_one("SELECT password_hash FROM users WHERE id = ?", {u.id});
  if (!row) throw NotSignedIn("Sessão inválida ou expirada. Entre novamente.");
  if (!row->is_null(0)) {
    if (!current || !passwords_.verify(row->text(0), *current)) {
      throw Forbidden("A senha atual está incorreta.");
    }
  }
  std::string hash = passwords_.hash(next);
  db_.transaction([&] {
    db_.execute("UPDATE users SET password_hash = ? WHERE id = ?", {hash, u.id});
    // Other devices must sign in again with the new password.
    db_.execute("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?", {u.id, u.token_hash});
  });
  log::info("password_changed", {{"user_id", u.id}});
  return user_json(u.id);
}

void AccountService::delete_account(const AuthUser& u, const json& body) {
  // Normalized like the stored e-mail, so different capitals or outer spaces still confirm.
  std::string confirm =
      normalize_email(http::require_string(body, "confirm_email", "e-mail de confirmação"));
  auto password = http::optional_string(body, "password");
  auto row = db_.query_one("SELECT email, password_hash FROM users WHERE id = ?", {u.id});
  if (!row) throw NotSignedIn("Sessão inválida ou expirada. Entre novamente.");
  if (confirm != row->text(0)) {
    throw InvalidRequest("O e-mail informado não confere com o e-mail da conta.");
  }
  if (!row->is_null(1) && (!password || !passwords_.verify(row->text(1), *password))) {
    throw Forbidden("Senha incorreta.");
  }
  // Runs after every check has passed and outside the transaction. An exception from the hook
  // leaves the account in place.
  if (before_delete_) before_delete_(u.id);
  const std::string email = row->text(0);
  db_.transaction([&] {
    // Rows that name the account without a foreign key: its sign-in and
    // recovery counts (kept under the e-mail's hash), its worker's pending
    // requests and the test payment provider's records of its purchases.
    db_.execute("DELETE FROM auth_attempts WHERE key_hash = ?", {encoding::sha256_hex(email)});
    db_.execute("DELETE FROM channel_calls WHERE user_id = ?", {u.id});
    // Must come before the user row is deleted: the subquery needs the purchases, which disappear
    // with the user.
    db_.execute(
        "DELETE FROM test_payments WHERE ref IN (SELECT provedor_ref FROM purchases WHERE "
        "user_id = ?)",
        {u.id});
    // Every other table refers to the user with ON DELETE CASCADE.
    db_.execute("DELETE FROM users WHERE id = ?", {u.id});
  });
  log::info("account_deleted", {{"user_id", u.id}});
}

json AccountService::forgot_password(const json& body, const std::string& peer) {
  std::string email = require_email(body);
  // Counted before the lookup, so requests for unknown e-mails use up the address's limit too.
  if (!forgot_by_address_.try_count(peer)) throw TooManyAttempts(kTooManyResets);
  auto row = db_.query_one("SELECT id FROM users WHERE email = ?", {email});
  // Past the account's limit the answer stays the same, so it tells nothing.
  if (row && forgot_by_account_.try_count(email)) {
    std::string code = crypto::random_digits(6);
    std::string uid = row->text(0);
    // Replaces any earlier code, so only the latest one works, and its attempts start again at 0.
    db_.transaction([&] {
      db_.execute("DELETE FROM reset_codes WHERE user_id = ?", {uid});
      // The user id goes into the hash, so equal digits give different hashes for different
      // accounts. reset_password must build the same "uid:code" text.
      db_.execute(
          "INSERT INTO reset_codes (user_id, code_hash, expires_at, attempts) VALUES (?, ?, ?, 0)",
          {uid, encoding::sha256_hex(uid + ":" + code), now_unix() + kResetCodeSeconds});
    });
    // A mail failure is only logged: reporting it would reveal that the account exists.
    try {
      mailer_.send(email, "Zavo AI — código para criar uma senha nova",
                   "Seu código é " + code +
                       ".\nEle vale por 15 minutos. Se você não pediu, ignore esta mensagem; sua "
                       "senha atual continua valendo.");
      log::info("reset_code_sent", {{"user_id", uid}});
    } catch (const std::exception& e) {
      log::error("reset_code_not_sent", {{"user_id", uid}, {"error", e.what()}});
    }
  }
  return json{{"mensagem", kForgotMessage}};
}

json AccountService::reset_password(const json& body, const std::string& peer) {
  std::string email = require_email(body);
  std::string code = trim(http::require_string(body, "codigo", "código"));
  std::string next = http::require_string(body, "nova_senha", "nova senha");
  // Checked before the code is looked at, so a password that is too short costs neither an attempt
  // nor the code.
  check_password_rules(next);
  if (!reset_by_address_.try_count(peer)) throw TooManyAttempts(kTooManyResets);
  auto user = db_.query_one("SELECT id FROM users WHERE email = ?", {email});
  if (!user) throw InvalidRequest(kBadCode);
  std::string uid = user->text(0);
  auto rc = db_.query_one(
      "SELECT code_hash, expires_at, attempts FROM reset_codes WHERE user_id = ?", {uid});
  // A code is still good in the exact second it expires. An expired or used-up one is deleted, and
  // the user has to request another.
  if (!rc || rc->integer(1) < now_unix() || rc->integer(2) >= kResetMaxAttempts) {
    db_.execute("DELETE FROM reset_codes WHERE user_id = ?", {uid});
    throw InvalidRequest(kBadCode);
  }
  if (!crypto::equal_constant_time(rc->text(0), encoding::sha256_hex(uid + ":" + code))) {
    db_.execute("UPDATE reset_codes SET attempts = attempts + 1 WHERE user_id = ?", {uid});
    throw InvalidRequest(kBadCode);
  }
  // Hashed before the code is deleted, so if the hasher is busy the user can try again with the
  // same code.
  std::string hash = hash_counted(reset_by_address_, peer, [&] { return passwords_.hash(next); });
  // The new password, the spent code and the end of every session are stored together. The session
  // for this caller is issued afterwards, or it would be deleted too.
  db_.transaction([&] {
    db_.execute("UPDATE users SET password_hash = ? WHERE id = ?", {hash, uid});
    db_.execute("DELETE FROM reset_codes WHERE user_id = ?", {uid});
    db_.execute("DELETE FROM sessions WHERE user_id = ?", {uid});
  });
  // Lets someone locked out by failed sign-ins use the new password at once; the address's own
  // count stays.
  login_by_account_.clear(email);
  log::info("password_reset", {{"user_id", uid}});
  return issue_session(uid);
}

// ---- Google sign-in ----------------------------------------------------------

std::string AccountService::redirect_uri() const {
  // google_start and the code exchange both use this value, and Google requires the two to be
  // identical.
  std::string base = cfg_.public_base_url;
  if (base.empty()) base = "http://" + cfg_.listen_host + ":" + std::to_string(cfg_.listen_port);
  return base + "/api/auth/google/callback";
}

json AccountService::google_start() {
  // The secret is only needed in the callback, but checking it here refuses the sign-in before the
  // user leaves for Google.
  if (cfg_.google_client_id.empty() || cfg_.google_client_secret.empty()) {
    throw Unavailable(
        "O login com o Google não está configurado neste servidor (defina "
        "GOOGLE_CLIENT_ID e GOOGLE_CLIENT_SECRET).");
  }
  std::string state = crypto::random_token();
  {
    std::lock_guard lock(google_mutex_);
    auto now = std::chrono::steady_clock::now();
    // Abandoned sign-ins have no other cleanup, so each new start removes the expired ones.
    std::erase_if(google_states_, [&](auto& kv) { return kv.second.expires < now; });
    // An empty result together with an empty error means pending; google_callback fills in one of
    // them.
    google_states_[state] = GoogleState{now + std::chrono::minutes(10), std::nullopt, {}};
  }
  std::string url =
      "https://accounts.google.com/o/oauth2/v2/auth?response_type=code&client_id=" +
      url_encode(cfg_.google_client_id) + "&redirect_uri=" + url_encode(redirect_uri()) +
      "&scope=" + url_encode("openid email profile") + "&state=" + state + "&prompt=select_account";
  return json{{"auth_url", url}, {"state", state}};
}

// The client polls this with the state from google_start. A finished sign-in or an error is handed
// out once, because its entry is erased; a pending one stays.
json AccountService::google_poll(const std::string& state) {
  std::lock_guard lock(google_mutex_);
  auto it = google_states_.find(state);
  if (it == google_states_.end() || it->second.expires < std::chrono::steady_clock::now()) {
    throw NotFound("Login com o Google expirado ou desconhecido. Tente de novo.");
  }
  if (!it->second.error.empty()) {
    // Copied before the erase, which destroys the entry that holds it.
    std::string err = it->second.error;
    google_states_.erase(it);
    throw InvalidRequest(err);
  }
  if (!it->second.result) return json{{"status", "pending"}};
  json out = *it->second.result;
  out["status"] = "done";
  google_states_.erase(it);
  return out;
}

std::string AccountService::google_callback(const std::string& state, const std::string& code,
                                            const std::string& error) {
  auto page = [](const std::string& msg) {
    return "<!doctype html><html lang=\"pt-BR\"><meta charset=\"utf-8\"><title>Zavo AI</title>"
           "<body style=\"font-family:sans-serif;padding:40px\"><p>" +
           markup::escape(msg) + "</p></body></html>";
  };
  {
    // The lock covers only this lookup. Holding it through the exchange with Google would block
    // every other start and poll.
    std::lock_guard lock(google_mutex_);
    if (!google_states_.contains(state)) {
      return page("Este login expirou. Volte ao Zavo e tente de novo.");
    }
  }
  auto set = [&](std::optional<json> result, std::string err) {
    std::lock_guard lock(google_mutex_);
    auto it = google_states_.find(state);
    // The entry may have been purged while the exchange ran; the outcome is then dropped.
    if (it == google_states_.end()) return;
    it->second.result = std::move(result);
    it->second.error = std::move(err);
  };
  if (!error.empty() || code.empty()) {
    set(std::nullopt, "O login com o Google foi cancelado.");
    return page("Login cancelado. Você pode fechar esta janela.");
  }
  try {
    GoogleIdentity who =
        google_exchange(cfg_.google_client_id, cfg_.google_client_secret, redirect_uri(), code);
    std::string email = normalize_email(who.email);
    // The e-mail alone can match an existing account below, so it has to be one Google has
    // verified.
    if (!who.email_verified || !email_valid(email)) {
      throw Forbidden("O e-mail da conta Google não está verificado.");
    }
    std::string uid;
    db_.transaction([&] {
      // The subject finds a returning user whose Google e-mail has changed; the e-mail finds an
      // account first made with a password, which is then linked by the update.
      auto row = db_.query_one("SELECT id FROM users WHERE google_sub = ? OR email = ?",
                               {who.subject, email});
      if (row) {
        uid = row->text(0);
        db_.execute("UPDATE users SET google_sub = ? WHERE id = ?", {who.subject, uid});
      } else {
        uid = crypto::random_id();
        // The new account has no password or document. An empty name or one with control
        // characters is stored as null rather than failing the sign-in.
        db_.execute(
            "INSERT INTO users (id, email, display_name, google_sub, created_at) VALUES (?, ?, ?, "
            "?, ?)",
            {uid, email,
             who.name.empty() || !display_name_valid(who.name) ? Value(nullptr) : Value(who.name),
             who.subject, now_iso()});
      }
    });
    set(issue_session(uid), {});
    log::info("google_login", {{"user_id", uid}});
    return page("Login concluído. Você já pode voltar ao Zavo.");
  } catch (const std::exception& e) {
    // The cause goes to the log only; the page and the waiting poll get a general message.
    log::warn("google_login_failed", {{"error", e.what()}});
    set(std::nullopt, "Não foi possível concluir o login com o Google.");
    return page("Não foi possível concluir o login com o Google. Volte ao Zavo e tente de novo.");
  }
}

}  // namespace zavo::cloud
