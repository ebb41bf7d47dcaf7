/*
 * Serves the HTTP routes with which a signed-in user chooses a work folder and then lists,
 * creates, previews and downloads inside it. Each handler identifies the user first. The /api/fs
 * handlers then turn the raw path into a confined one, which needs a stored scope, and only
 * afterwards ask the channel for the FileAccess that does the work. Exceptions from that access
 * become HTTP errors with a sentence for the user. The handlers share one Ctx of references to the
 * services.
 */
#include "files/file_routes.hpp"

#include <algorithm>
#include <filesystem>

#include "util/text.hpp"
#include "zavo/files.hpp"
#include "zavo/json_http.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

namespace {

namespace fs = std::filesystem;

// The two limits act differently: the preview is cut at 2 MiB, while a raw file above 64 MiB is
// refused.
constexpr std::size_t kPreviewBytes = std::size_t{2} * 1024 * 1024;
constexpr std::size_t kRawBytes = std::size_t{64} * 1024 * 1024;
const char* const kNotLinked =
    "O Zavo deste computador não está conectado; abra o Zavo neste computador e tente de novo.";

// Holds references only, so the three services must outlive the router's handlers.
struct Ctx {
  AccountService& accounts;
  ScopeStore& scopes;
  ChannelHub& channel;
};

// Gives 400 for an empty path, 409 when no scope is stored and 403 when the path leaves the
// scope's folders. Callers must go on with the returned path, not with the raw one that was
// checked.
std::string confined(Ctx& c, const std::string& user_id, const std::string& raw) {
  if (raw.empty()) throw http::HttpError(400, "Informe o caminho.");
  auto scope = c.scopes.get(user_id);
  if (!scope) throw http::HttpError(409, "Escolha uma pasta de trabalho primeiro.");
  auto p = paths::confine(raw, scope->roots());
  if (!p) throw http::HttpError(403, "Caminho fora da pasta de trabalho.");
  return p->string();
}

// A refusal of the service's own disk as the answer's sentence.
http::HttpError refused(const PathRefused& e) {
  std::string text = e.what();
  // Only a plain a to z is raised, so "o caminho" becomes "O caminho"; a first letter stored as
  // several UTF-8 bytes stays as it is.
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  return http::HttpError(403, text + ".");
}

// In direct mode a work folder must lie in the folders this server opens to
// the account; the root must also exist. Links are resolved first, so a link
// that leads out is judged by where it leads.
void require_direct_scope(LocalFileAccess& direct, const Scope& s) {
  for (const auto& folder : s.roots()) {
    std::filesystem::path canonical;
    try {
      canonical = paths::canonical_form(folder);
    } catch (const paths::InvalidPath&) {
      throw http::HttpError(400, "Informe o caminho completo da pasta de trabalho.");
    }
    try {
      direct.require_folder(canonical.string());
    } catch (const PathRefused& e) {
      // PathRefused derives from std::runtime_error, so it has to be caught first; a refusal ends
      // the request for any folder in the scope.
      throw refused(e);
    } catch (const std::runtime_error&) {
      // Other failures stop the request only for the root. An additional allowed folder that does
      // not exist, for example, is accepted.
      if (folder == s.root_path) {
        throw http::HttpError(400, "A pasta não existe ou não é uma pasta: " + s.root_path);
      }
    }
  }
}

std::shared_ptr<FileAccess> files(Ctx& c, const std::string& user_id) {
  auto f = c.channel.files_for(user_id);
  if (!f) throw http::HttpError(409, kNotLinked);
  return f;
}

// Checks for UTF-8 by structure: no NUL, a valid lead byte, then the right number of continuation
// bytes. "é" is C3 A9: C3 >> 5 is 6, so two bytes are expected, and A9 & C0 is 80. A stray A9 in
// lead position gives length 0 and the data counts as binary. Empty input is text.
bool looks_textual(const std::string& s) {
  if (s.find('\0') != std::string::npos) return false;
  std::size_t i = 0;
  while (i < s.size()) {
    auto ch = static_cast<unsigned char>(s[i]);
    std::size_t n = ch < 0x80         ? 1
                    : (ch >> 5) == 6  ? 2
                    : (ch >> 4) == 14 ? 3
                    : (ch >> 3) == 30 ? 4
                                      : 0;
    if (n == 0) return false;
    // In 5 bytes with a two-byte lead at index 4, 4 + 2 exceeds 5, and the text is accepted
    // without looking at the missing part.
    if (i + n > s.size()) return true;  // a character cut by the preview limit
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Goes by the extension alone, in any case: "FOTO.PNG" gives image/png. Unlisted or missing
// extensions give application/octet-stream.
std::string content_type_for(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  static const std::map<std::string, std::string> types{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".pdf", "application/pdf"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".json", "application/json"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Checks the form of the request only; whether the folders exist or may be opened is left to the
// caller. A missing or null allowed_paths leaves the list empty, and a missing autonomy_level
// keeps the default of Scope.
Scope parse_scope(const json& body) {
  Scope s;
  s.root_path = trim(http::require_string(body, "root_path", "pasta de trabalho"));
  if (s.root_path.empty() || !fs::path(s.root_path).is_absolute()) {
    throw http::HttpError(400, "Informe o caminho completo da pasta de trabalho.");
  }
  if (body.contains("allowed_paths") && !body["allowed_paths"].is_null()) {
    if (!body["allowed_paths"].is_array())
      throw http::HttpError(400, "Campo inválido: allowed_paths.");
    for (const auto& p : body["allowed_paths"]) {
      if (!p.is_string() || !fs::path(p.get<std::string>()).is_absolute()) {
        throw http::HttpError(400, "Cada pasta autorizada precisa de um caminho completo.");
      }
      s.allowed_paths.push_back(p.get<std::string>());
    }
  }
  if (auto level = http::optional_string(body, "autonomy_level")) {
    if (*level != "ask_on_irreversible" && *level != "autonomous_log") {
      throw http::HttpError(400, "Nível de autonomia inválido.");
    }
    s.autonomy_level = *level;
  }
  return s;
}

}  // namespace

void register_file_routes(http::Router& r, AccountService& accounts, ScopeStore& scopes,
                          ChannelHub& channel) {
  // Each handler captures the pointer by value, so the context lives as long as any route does.
  auto c = std::make_shared<Ctx>(Ctx{accounts, scopes, channel});

  r.add("GET", "/api/scope", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    auto s = c->scopes.get(u.id);
    if (!s) {
      // No stored scope is an ordinary answer, with a null root, and not an error.
      return http::json_response(json{{"root_path", nullptr},
                                      {"allowed_paths", json::array()},
                                      {"autonomy_level", "ask_on_irreversible"}});
    }
    return http::json_response(s->to_json());
  });

  r.add("POST", "/api/scope", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    Scope s = parse_scope(http::parse_json_object(req));
    // With a linked machine the folders are not checked here, since they lie on that machine.
    // Without one, direct access must exist for the account and accept the folders before the
    // scope is stored.
    if (!c->channel.linked(u.id)) {
      auto direct = c->channel.direct_files(u.id);
      if (!direct) throw http::HttpError(409, kNotLinked);
      require_direct_scope(*direct, s);
    }
    c->scopes.set(u.id, s);
    return http::json_response(s.to_json());
  });

  r.add("DELETE", "/api/scope", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    c->scopes.clear(u.id);
    return http::json_response({{"ok", true}});
  });

  r.add("GET", "/api/fs/list", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    std::string path = confined(*c, u.id, req.query_value("path").value_or(""));
    auto f = files(*c, u.id);
    std::vector<FileEntry> entries;
    try {
      entries = f->list(path);
    } catch (const PathRefused& e) {
      // This catch must stay above the one for its base class, or a refusal would be answered as
      // 404 instead of 403. The handlers below keep the same order.
      throw refused(e);
    } catch (const std::runtime_error& e) {
      throw http::HttpError(404, std::string("Não foi possível listar a pasta: ") + e.what());
    }
    // Folders come before files, and within each group names are compared in their folded form.
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
      if (a.is_dir != b.is_dir) return a.is_dir;
      return fold_for_search(a.name) < fold_for_search(b.name);
    });
    json out = json::array();
    for (const auto& e : entries) {
      // Temporary files of unfinished writes are not shown to the user.
      if (files::is_write_leftover(e.name)) continue;
      out.push_back(json{{"name", e.name},
                         {"path", e.path},
                         {"type", e.is_dir ? "dir" : "file"},
                         {"size", e.size}});
    }
    return http::json_response(json{{"path", path}, {"entries", out}});
  });

  r.add("POST", "/api/fs/mkdir", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json body = http::parse_json_object(req);
    std::string name = trim(http::require_string(body, "name", "nome da pasta"));
    // Only the parent goes through confined, so this check is what keeps the new folder directly
    // inside it. The name must be a single component, and the characters Windows forbids are
    // refused too, as the folder may be on a Windows machine. The 255 limit counts bytes, not
    // letters.
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of("/\\:*?\"<>|") != std::string::npos ||
        name.find('\0') != std::string::npos) {
      throw http::HttpError(400, "Nome de pasta inválido.");
    }
    std::string parent = confined(*c, u.id, http::require_string(body, "parent", "pasta"));
    std::string path = (fs::path(parent) / name).string();
    auto f = files(*c, u.id);
    try {
      f->make_dir(path);
    } catch (const PathRefused& e) {
      throw refused(e);
    } catch (const std::runtime_error& e) {
      throw http::HttpError(409, e.what());
    }
    return http::json_response(json{{"path", path}});
  });

  r.add("GET", "/api/fs/preview", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    std::string path = confined(*c, u.id, req.query_value("path").value_or(""));
    auto f = files(*c, u.id);
    std::optional<std::string> bytes;
    try {
      bytes = f->read(path);
    } catch (const PathRefused& e) {
      throw refused(e);
    } catch (const std::runtime_error& e) {
      throw http::HttpError(400, e.what());
    }
    if (!bytes) throw http::HttpError(404, "Arquivo não encontrado.");
    // Cut only after the whole file was read, so the size in the answer is that of the full file.
    // The cut may split a character, which looks_textual allows for.
    std::string head = bytes->substr(0, kPreviewBytes);
    if (!looks_textual(head)) {
      return http::json_response(json{{"type", "binary"},
                                      {"content", ""},
                                      {"size", bytes->size()},
                                      {"content_type", content_type_for(path)}});
    }
    return http::json_response(json{{"type", "text"},
                                    {"content", head},
                                    {"size", bytes->size()},
                                    {"truncated", bytes->size() > kPreviewBytes}});
  });

  r.add("GET", "/api/fs/raw", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    std::string path = confined(*c, u.id, req.query_value("path").value_or(""));
    auto f = files(*c, u.id);
    std::optional<std::string> bytes;
    try {
      bytes = f->read(path);
    } catch (const PathRefused& e) {
      throw refused(e);
    } catch (const std::runtime_error& e) {
      throw http::HttpError(400, e.what());
    }
    if (!bytes) throw http::HttpError(404, "Arquivo não encontrado.");
    // Refused whole instead of cut, since part of an image or PDF would be of little use. A file
    // of exactly 64 MiB still passes.
    if (bytes->size() > kRawBytes)
      throw http::HttpError(413, "Arquivo grande demais para abrir aqui.");
    return http::bytes_response(std::move(*bytes), content_type_for(path));
  });

  r.add("GET", "/api/worker/estado", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    bool linked = c->channel.linked(u.id);
    // "direto" means only that no machine is linked; it does not say whether direct access is open
    // to this account.
    return http::json_response(
        json{{"transporte", linked ? "canal" : "direto"}, {"conectado", linked}});
  });
}

}  // namespace zavo::cloud
