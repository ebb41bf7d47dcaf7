/*
 * Gathers what is stored for one account into a ZIP of readable JSON files and serves it as a
 * download. The route resolves the user from the request and hands only that user's id to the
 * export, which filters each of its queries by it and takes task ids from that user's own list.
 * Small helpers turn nullable columns, stored JSON and raw bytes into JSON values on the way.
 * Columns are read by position, so each SELECT and the code that reads its rows must change
 * together. The archive is finished only after the last entry is added, and is returned whole as a
 * string.
 */
#include "accounts/account_export.hpp"

#include "settings/profile_fields.hpp"
#include "util/clock.hpp"
#include "util/domain_routes.hpp"
#include "util/zip_writer.hpp"
#include "zavo/encoding.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

// Keeps a NULL column apart from an empty string, which comes out as "".
json text_or_null(const Row& r, std::size_t i) {
  return r.is_null(i) ? json(nullptr) : json(r.text(i));
}

// Stored JSON text as JSON; text that does not parse stays text.
json parsed(const std::string& text) {
  // The false argument turns parse errors into a discarded value instead of an exception, so one
  // malformed record does not stop the export. Stored text [1] becomes an array, while abc becomes
  // the string "abc".
  json v = json::parse(text, nullptr, false);
  return v.is_discarded() ? json(text) : v;
}

// File contents may be any bytes: they travel as Base64.
json bytes_or_null(const Row& r, std::size_t i) {
  if (r.is_null(i)) return nullptr;
  const Value& v = r.value(i);
  // The column may come back as a blob or as text, and both are encoded, so whoever reads the
  // export can decode without asking which it was: hi is written as aGk=. NULL stays null, which
  // differs from an empty file, written as "".
  if (const auto* b = std::get_if<Blob>(&v)) return encoding::to_base64(b->bytes);
  return encoding::to_base64(r.text(i));
}

std::string pretty(const json& v) {
  // By default dump throws on text that is not valid UTF-8. The replace handler puts the
  // replacement character in its place, so a bad byte in one record does not cost the user the
  // whole archive.
  return v.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The SQL must have exactly one placeholder, which receives the user id. With no rows the result
// is an empty array, so the file is still written and its shape stays the same.
json rows(Database& db, const std::string& sql, const std::string& user_id,
          const std::function<json(const Row&)>& one) {
  json out = json::array();
  for (const auto& r : db.query(sql, {user_id})) out.push_back(one(r));
  return out;
}

}  // namespace

std::string export_account_zip(Database& db, TaskStore& tasks, const std::string& user_id) {
  ZipWriter zip;
  // google_sub and password_hash are fetched only to test for NULL. The export says whether each
  // is set and does not include the value.
  auto user = db.query_one(
      "SELECT email, display_name, documento, termos_versao, google_sub, created_at, "
      "password_hash FROM users WHERE id = ?",
      {user_id});
  if (!user) throw NotFound("Conta não encontrada.");
  zip.add("conta.json", pretty(json{{"email", user->text(0)},
                                    {"display_name", text_or_null(*user, 1)},
                                    {"documento", text_or_null(*user, 2)},
                                    {"termos_versao_aceita", text_or_null(*user, 3)},
                                    {"entra_com_google", !user->is_null(4)},
                                    {"tem_senha", !user->is_null(6)},
                                    {"criada_em", user->text(5)},
                                    {"exportado_em", now_iso()}}));

  json list = tasks.list(user_id);
  zip.add("tarefas.json", pretty(list));
  // Each task gets a file of its own, named by its id, besides its entry in the overall list. A
  // task without a stored conversation gets an empty array, so "conversa" is there either way.
  for (const auto& t : list) {
    std::string id = t["id"];
    json events = json::array();
    // Each event's data is stored as JSON text. Parsing it nests it as a structure; otherwise it
    // would appear as one long escaped string.
    for (const auto& e : tasks.events_after(id, 0)) events.push_back(parsed(e.data));
    zip.add("tarefas/" + id + ".json",
            pretty(json{{"tarefa", t},
                        {"conversa", tasks.chat(user_id, id).value_or(json::array())},
                        {"eventos", events}}));
  }

  zip.add("alteracoes.json",
          pretty(rows(db,
                      "SELECT id, task_id, type, tool_name, status, detail, path, before_exists, "
                      "before_content, after_content, created_at, updated_at FROM staged_changes "
                      "WHERE user_id = ? ORDER BY created_at",
                      user_id, [](const Row& r) {
                        // The contents before and after the change go through Base64 because they
                        // are file bytes, and either can be null. The integer flag at position 7
                        // is what says whether the file existed beforehand.
                        return json{{"id", r.text(0)},
                                    {"task_id", text_or_null(r, 1)},
                                    {"type", r.text(2)},
                                    {"tool_name", r.text(3)},
                                    {"status", r.text(4)},
                                    {"detail", parsed(r.text(5))},
                                    {"path", text_or_null(r, 6)},
                                    {"existia_antes", r.integer(7) != 0},
                                    {"antes_base64", bytes_or_null(r, 8)},
                                    {"depois_base64", bytes_or_null(r, 9)},
                                    {"created_at", r.text(10)},
                                    {"updated_at", r.text(11)}};
                      })));

  zip.add("procedimentos.json",
          pretty(rows(db,
                      "SELECT id, name, roteiro_md, created_at, updated_at FROM procedures WHERE "
                      "user_id = ? ORDER BY created_at",
                      user_id, [](const Row& r) {
                        return json{{"id", r.text(0)},
                                    {"name", r.text(1)},
                                    {"roteiro_md", r.text(2)},
                                    {"created_at", r.text(3)},
                                    {"updated_at", r.text(4)}};
                      })));

  // The public form: has_api_key says whether a key is kept, never the key.
  zip.add("perfis_de_modelo.json",
          pretty(rows(db,
                      "SELECT id, fields, api_key_sealed FROM model_profiles WHERE user_id = ? "
                      "ORDER BY created_at",
                      user_id, [](const Row& r) { return stored_profile_json(r); })));

  zip.add("compras.json",
          pretty(rows(db,
                      "SELECT id, pacote, creditos, valor_centavos, forma, status, provedor, "
                      "created_at, updated_at FROM purchases WHERE user_id = ? ORDER BY created_at",
                      user_id, [](const Row& r) {
                        // The amount is stored in cents, and the cast comes before the division so
                        // that the fraction survives: 1990 becomes 19.9, where integer division
                        // would give 19.
                        return json{{"id", r.text(0)},
                                    {"pacote", r.text(1)},
                                    {"creditos", r.integer(2)},
                                    {"valor_reais", static_cast<double>(r.integer(3)) / 100.0},
                                    {"forma", r.text(4)},
                                    {"status", r.text(5)},
                                    {"provedor", r.text(6)},
                                    {"created_at", r.text(7)},
                                    {"updated_at", r.text(8)}};
                      })));

  zip.add("creditos.json",
          pretty(rows(db,
                      "SELECT tipo, creditos, task_id, restante, vence_em, created_at FROM "
                      "credit_entries WHERE user_id = ? ORDER BY created_at",
                      user_id, [](const Row& r) {
                        // vence_em and task_id may be NULL and are written as null, so an entry
                        // with no expiry date is not mistaken for one with an empty date.
                        return json{{"tipo", r.text(0)},
                                    {"creditos", r.integer(1)},
                                    {"task_id", text_or_null(r, 2)},
                                    {"restante", r.integer(3)},
                                    {"vence_em", text_or_null(r, 4)},
                                    {"created_at", r.text(5)}};
                      })));

  zip.add("conversas_de_analise.json",
          pretty(rows(db,
                      "SELECT id, titulo, inicio, updated_at, mensagens, creditos, is_current FROM "
                      "analyses WHERE user_id = ? ORDER BY inicio",
                      user_id, [](const Row& r) {
                        // The whole conversation sits in one column as JSON text and is unfolded
                        // here into a nested value.
                        return json{{"id", r.text(0)},
                                    {"titulo", r.text(1)},
                                    {"inicio", r.text(2)},
                                    {"updated_at", r.text(3)},
                                    {"mensagens", parsed(r.text(4))},
                                    {"creditos", r.integer(5)},
                                    {"atual", r.integer(6) != 0}};
                      })));

  // Starts as an object, so a user with no saved settings gets {} and not null. Each setting's
  // name becomes a key, with its stored JSON as the value.
  json settings = json::object();
  for (const auto& r : db.query(
           "SELECT name, value FROM user_settings WHERE user_id = ? ORDER BY name", {user_id})) {
    settings[r.text(0)] = parsed(r.text(1));
  }
  // Stays null when the user has no scope row, which tells "no folder chosen" apart from a scope
  // with empty values.
  json scope = nullptr;
  if (auto s = db.query_one(
          "SELECT root_path, allowed_paths, autonomy_level FROM scopes WHERE user_id = ?",
          {user_id})) {
    scope = json{{"root_path", s->text(0)},
                 {"allowed_paths", parsed(s->text(1))},
                 {"autonomy_level", s->text(2)}};
  }
  // Maps each role to the id of its model profile; the ids can be looked up in
  // perfis_de_modelo.json.
  json team = json::object();
  for (const auto& r :
       db.query("SELECT role_id, model_profile_id FROM team_assignments WHERE user_id = ? ORDER BY "
                "role_id",
                {user_id})) {
    team[r.text(0)] = r.text(1);
  }
  zip.add("configuracoes.json",
          pretty(json{{"preferencias", settings}, {"pasta_de_trabalho", scope}, {"equipe", team}}));
  return zip.finish();
}

void register_account_export_route(http::Router& router, AccountService& accounts, Database& db,
                                   TaskStore& tasks) {
  DomainRoutes r(router);
  // The handler keeps references to all three services, so they must outlive the router that holds
  // it.
  r.add("GET", "/api/auth/account/export", [&accounts, &db, &tasks](const http::Request& req) {
    auto u = accounts.require_user(req);
    http::Response res =
        http::bytes_response(export_account_zip(db, tasks, u.id), "application/zip");
    // The first ten characters of the ISO time are its date, YYYY-MM-DD, which leaves out the
    // colons that some file systems do not accept in names.
    res.headers["Content-Disposition"] =
        "attachment; filename=\"zavo-meus-dados-" + now_iso().substr(0, 10) + ".zip\"";
    // The archive is full of personal data, so browsers and proxies are told not to keep a copy.
    res.headers["Cache-Control"] = "no-store";
    return res;
  });
}

}  // namespace zavo::cloud
