/*
 * Passes each request through a fixed row of gates and then to a route. handle() looks at the Host
 * header, the origin and the access token in that order, and only then dispatches to the router
 * that the constructor filled. Route handlers unpack the query or JSON body, resolve paths through
 * folders_ where they take one, and call the component that does the work. They report bad input
 * by throwing HttpError, which handle() turns into a reply. The components are members of one
 * WorkerApp, so what one route changes is seen by the others.
 */
#include "app.hpp"

#include "dependencies.hpp"
#include "fs_ops.hpp"
#include "process.hpp"
#include "zavo/client.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"
#include "zavo/paths.hpp"

#ifndef ZAVO_NAME_MODEL_SHA256
#error "ZAVO_NAME_MODEL_SHA256 must be defined by the build"
#endif

namespace zavo::worker {

namespace fs = std::filesystem;
using http::HttpError;
using http::json_response;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {
// Made as an object so that a reply without data is `{}`; a default json value would be written as
// `null`.
const json kEmpty = json::object();

// A parameter present without a value is refused like a missing one, so handlers never get an
// empty string from here.
std::string query_or_400(const Request& request, const char* name) {
  auto value = request.query_value(name);
  if (!value || value->empty())
    throw HttpError(400, std::string("Parâmetro '") + name + "' ausente.");
  return *value;
}

// An empty list passes. One item of another type refuses the whole list, as in ["a", 3], so a
// caller never acts on part of it.
std::vector<std::string> string_list(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || !it->is_array())
    throw HttpError(400, std::string("Campo '") + field + "' deve ser uma lista.");
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string())
      throw HttpError(400, std::string("Campo '") + field + "' deve conter apenas textos.");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// First terminal program found, with the arguments that open it in `dir`.
std::optional<std::vector<std::string>> terminal_command(const fs::path& dir) {
  struct Candidate {
    const char* program;
    std::vector<std::string> args;
  };
  // The order is the order of preference. Entries without arguments do not name the folder; for
  // them it travels only as the `dir` that the route also gives to spawn_detached().
  const Candidate candidates[] = {
      {"x-terminal-emulator", {}},
      {"gnome-terminal", {"--working-directory=" + dir.string()}},
      {"konsole", {"--workdir", dir.string()}},
      {"xfce4-terminal", {"--working-directory=" + dir.string()}},
      {"mate-terminal", {"--working-directory=" + dir.string()}},
      {"alacritty", {"--working-directory", dir.string()}},
      {"kitty", {"--directory", dir.string()}},
      {"xterm", {}},
  };
  for (const auto& candidate : candidates) {
    if (process::find_in_path(candidate.program)) {
      // The program name comes first, then its options: for "/p", konsole gives {"konsole",
      // "--workdir", "/p"}.
      std::vector<std::string> argv{candidate.program};
      argv.insert(argv.end(), candidate.args.begin(), candidate.args.end());
      return argv;
    }
  }
  return std::nullopt;
}
// Who the session cap counts against: every caller holds the same secret, so
// the page's origin tells the desktop window, a development page and a tool
// without a browser apart, and none of them can use up the others' share.
std::string creator_of(const Request& request) {
  // All requests without an Origin header get the same label and so share one count.
  auto origin = request.header("Origin");
  return origin.empty() ? std::string("(sem origem)") : origin;
}
}  // namespace

// Members are built in the order the class declares them, not in the order of this list. options_
// has to stay first because access_, protection_, journal_ and terminals_ are made from its
// fields, and the four members handed to channel_ have to stay declared before it. Destruction
// runs the other way round, so channel_ goes before them.
WorkerApp::WorkerApp(AppOptions options)
    : options_(std::move(options)),
      access_(options_.access_token),
      origins_(http::interface_origins()),
      protection_(options_.data_dir, NameModelInfo{ZAVO_NAME_MODEL_SHA256, ZAVO_NAME_MODEL_BYTES}),
      journal_(options_.data_dir),
      terminals_(options_.terminal_idle_timeout),
      channel_(folders_, lister_, protection_, journal_) {
  // A kill (closing the window kills the worker) may have cut a write short.
  journal_.recover();
  add_routes();
}

WorkerApp::~WorkerApp() { shutdown(); }

// The destructor calls this again after an explicit call, and "/canal/sair" may already have left
// the channel, so end_all() and leave() both have to bear being repeated.
void WorkerApp::shutdown() {
  terminals_.end_all();
  channel_.leave();
}

// The order of the gates matters: a preflight has to be answered before the token check, which
// would refuse it, and nothing reaches the router without a granted token. The port is read anew
// for each request, so set_port() counts from the next one on.
Reply WorkerApp::handle(const Request& request) {
  if (!http::host_is_loopback(request, options_.port)) {
    // DNS rebinding: a foreign name resolving to 127.0.0.1 must not get in.
    return http::error_response(403, "Host não permitido.");
  }
  // A preflight carries no credentials and runs nothing; it is answered here.
  if (auto screened = origins_.screen(request)) return *screened;
  // The refusal is decorated like a normal reply, because a browser hides a cross-origin answer
  // without CORS headers from the page, which could then not tell a 401 from a 403.
  if (auto refused = refuse_without_token(request)) {
    origins_.decorate(request, refused->headers);
    return *refused;
  }
  Reply reply;
  // Only HttpError becomes a reply here. Another exception let out by dispatch() goes on to the
  // caller of handle(), so handlers translate such types themselves.
  try {
    reply = router_.dispatch(request);
  } catch (const HttpError& e) {
    reply = http::error_response(e.status(), e.what());
  }
  // A reply for which headers_of() gives null is returned as it is.
  if (auto* headers = http::headers_of(reply)) origins_.decorate(request, *headers);
  return reply;
}

// nullopt means the request may go on. A request with no credentials gets 401 along with the
// WWW-Authenticate header that HTTP asks for with that status. One with an unusable or different
// secret gets 403: "Authorization: Basic abc" is judged kWrong, not kMissing.
std::optional<http::Response> WorkerApp::refuse_without_token(const Request& request) const {
  switch (access_.check(request)) {
    case AccessToken::Verdict::kGranted:
      return std::nullopt;
    case AccessToken::Verdict::kMissing: {
      auto out = http::error_response(401, "Acesso ao worker local sem a chave desta sessão.");
      out.headers["WWW-Authenticate"] = "Bearer";
      return out;
    }
    case AccessToken::Verdict::kWrong:
      break;
  }
  return http::error_response(403, "Chave de acesso ao worker local inválida.");
}

// Pass a null body for routes that carry "pasta" in the query, and the parsed body for those that
// carry it in JSON. The result has been through folders_.resolve(), so handlers should use it and
// not the raw text.
fs::path WorkerApp::protection_folder(const Request& request, const json* body) {
  std::string pasta =
      body != nullptr ? http::require_string(*body, "pasta") : query_or_400(request, "pasta");
  return folders_.resolve(pasta);
}

// Handlers that use the components capture `this`, so the app must not be copied or moved to
// another address once they are registered.
void WorkerApp::add_routes() {
  auto& r = router_;

  // Files of the authorised folders.
  r.add("GET", "/local/fs/list", [this](const Request& q) {
    http::Response out;
    out.headers["Content-Type"] = "application/json; charset=utf-8";
    // The lister's text goes out unchanged as the body, so list() has to deliver finished JSON;
    // json_response() would encode it a second time.
    out.body = lister_.list(folders_.resolve_existing(query_or_400(q, "path")));
    return out;
  });
  r.add("POST", "/local/fs/mkdir", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto parent = folders_.resolve_existing(http::require_string(body, "parent"));
    // "raiz" is an optional, narrower limit. When it is absent or empty this check is skipped;
    // when it names a folder, a parent outside it gets 403 even though folders_ accepted that
    // parent.
    if (body.contains("raiz") && body["raiz"].is_string() &&
        !body["raiz"].get<std::string>().empty()) {
      auto root = folders_.resolve(body["raiz"].get<std::string>());
      if (!paths::is_within(parent, root))
        throw HttpError(403, "A pasta fica fora da pasta de trabalho.");
    }
    auto created = fsops::make_folder(parent, http::require_string(body, "name"));
    return json_response({{"path", created.string()}});
  });
  r.add("GET", "/local/fs/preview", [this](const Request& q) {
    return json_response(fsops::preview(folders_.resolve_existing(query_or_400(q, "path"))));
  });
  r.add("GET", "/local/fs/raw", [this](const Request& q) {
    auto path = folders_.resolve_existing(query_or_400(q, "path"));
    http::Response out;
    out.body = fsops::read_all(path, fsops::kRawLimit);
    out.headers["Content-Type"] = fsops::content_type_for(path);
    // Makes the browser keep to the type given above instead of guessing one from the file's
    // bytes.
    out.headers["X-Content-Type-Options"] = "nosniff";
    return out;
  });

  // Terminals.
  r.add("POST", "/local/terminal/abrir", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto dir = folders_.resolve_existing(http::require_string(body, "path"));
    // A path to a file opens the terminal in the folder that holds it: "/p/a.txt" becomes "/p".
    if (!fs::is_directory(dir)) dir = dir.parent_path();
    auto command = terminal_command(dir);
    if (!command)
      throw HttpError(503, "Nenhum programa de terminal foi encontrado neste computador.");
    if (!process::spawn_detached(*command, dir))
      throw HttpError(500, "Não foi possível abrir o terminal.");
    return json_response(kEmpty);
  });
  r.add("POST", "/terminal/sessions", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto cwd = folders_.resolve_existing(http::require_string(body, "cwd"));
    // The caller has to keep both the id and the key from this reply, as the delete and attach
    // routes below expect them back.
    auto created = terminals_.create(cwd, creator_of(q));
    return json_response(
        {{"session_id", created.id}, {"chave", created.key}, {"shell", created.shell}});
  });
  r.add("DELETE", "/terminal/sessions/{id}", [this](const Request& q) {
    // The name in at() must match the {id} of the route pattern. A missing key is handed on as an
    // empty string, leaving the decision to kill().
    terminals_.kill(q.params.at("id"), q.query_value("chave").value_or(""));
    return json_response(kEmpty);
  });
  r.add("GET", "/terminal", [this](const Request& q) -> Reply {
    // attach() runs before the upgrade is returned, so an HttpError from it still reaches the
    // client as a plain HTTP answer.
    http::WebSocketUpgrade upgrade{
        terminals_.attach(query_or_400(q, "session_id"), q.query_value("chave").value_or(""))};
    // The page offers the secret as a subprotocol beside this one: choose it,
    // never echo the secret.
    if (offers_protocol(q, kTerminalProtocol)) upgrade.protocol = kTerminalProtocol;
    return upgrade;
  });

  // Channel.
  r.add("POST", "/canal/configurar", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto token = http::require_string(body, "token");
    if (token.empty()) throw HttpError(400, "Token ausente.");
    channel_.configure(http::require_string(body, "servidor"), token);
    return json_response(kEmpty);
  });
  r.add("POST", "/canal/pastas", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    // The new list must be in place before folders_changed(), since the channel was built on the
    // same folders_. A malformed list throws before set_folders() and leaves the old folders
    // standing.
    folders_.set_folders(string_list(body, "pastas"));
    channel_.folders_changed();
    // Answers with the list as folders_ holds it, not with the one that was sent.
    return json_response({{"pastas", folders_.folders()}});
  });
  r.add("GET", "/canal/estado", [this](const Request&) { return json_response(channel_.state()); });
  r.add("POST", "/canal/sair", [this](const Request&) {
    channel_.leave();
    return json_response(kEmpty);
  });

  // Data protection.
  r.add("GET", "/protecao/estado", [this](const Request& q) {
    auto folder = protection_folder(q, nullptr);
    // The names in "niveis" are the ones a caller sends back to "/protecao/nivel", so they have to
    // stay in step with what parse_level() accepts.
    return json_response({{"chave_ativa", protection_.enabled()},
                          {"nivel", protection::level_name(protection_.level(folder))},
                          {"niveis", {"desligada", "padrao", "rigoroso"}}});
  });
  r.add("POST", "/protecao/geral", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    if (!body.contains("ativa") || !body["ativa"].is_boolean())
      throw HttpError(400, "Campo 'ativa' deve ser verdadeiro ou falso.");
    protection_.set_enabled(body["ativa"].get<bool>());
    return json_response(kEmpty);
  });
  r.add("POST", "/protecao/nivel", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto folder = protection_folder(q, &body);
    // std::invalid_argument is not caught by handle(), so it is turned into a 400 here.
    try {
      protection_.set_level(folder, protection::parse_level(http::require_string(body, "nivel")));
    } catch (const std::invalid_argument&) {
      throw HttpError(400, "Nível de proteção desconhecido.");
    }
    return json_response(kEmpty);
  });
  r.add("GET", "/protecao/glossario", [this](const Request& q) {
    return json_response({{"nomes", protection_.glossary(protection_folder(q, nullptr))}});
  });
  r.add("POST", "/protecao/glossario", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto folder = protection_folder(q, &body);
    // string_list() finishes before set_glossary() starts, so a bad item leaves the stored names
    // untouched.
    return json_response({{"nomes", protection_.set_glossary(folder, string_list(body, "nomes"))}});
  });
  r.add("GET", "/protecao/modelo", [this](const Request&) {
    // Read once, so that the three progress values below come from the same status() result.
    auto download = model_download_.status();
    return json_response({{"disponivel", protection_.model_available()},
                          {"tamanho_aproximado_mb", protection_.model_size_mb()},
                          {"baixando", download.running},
                          {"recebidos", download.received},
                          {"total", download.total}});
  });
  // Problems are reported in the "erro" field and not as an HttpError. The callback given to run()
  // captures the app but nothing of the request, because it may be called after the request has
  // ended.
  r.add("POST", "/protecao/modelo/baixar", [this](const Request&) {
    if (protection_.model_available())
      return json_response({{"disponivel", true}, {"erro", nullptr}});
    // A configured address wins and works without a channel; the channel's server is asked for
    // only when there is none.
    auto url = protection_.model_url_setting();
    if (url.empty()) {
      auto server = channel_.server();
      if (server.empty()) {
        return json_response({{"disponivel", false},
                              {"erro",
                               "O Zavo local não está ligado ao serviço; não há de onde baixar o "
                               "modelo de nomes."}});
      }
      url = server + "/api/protecao/modelo-nomes";
    }
    // Runs on past this request, so that its progress can be followed and a
    // caller that leaves does not cut it short.
    auto outcome = model_download_.run(
        url, [this](const std::string& data) { protection_.install_model(data); });
    if (outcome.installed) return json_response({{"disponivel", true}, {"erro", nullptr}});
    return json_response({{"disponivel", false}, {"erro", outcome.error}});
  });
  r.add("POST", "/protecao/proteger", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto folder = protection_folder(q, &body);
    auto text = http::require_string(body, "texto");
    // Tested after the body is read, so a missing "texto" is reported before the 404.
    if (!protection_.applies(folder))
      throw HttpError(404, "A proteção de dados não se aplica a esta pasta.");
    return json_response({{"texto", protection_.protect(folder, text)}});
  });
  r.add("POST", "/protecao/restaurar", [this](const Request& q) {
    auto body = http::parse_json_object(q);
    auto folder = protection_folder(q, &body);
    // Unlike the route above, this one does not ask applies(), so text protected earlier still
    // reaches restore() after the folder's level has changed.
    auto restored = protection_.restore(folder, http::require_string(body, "texto"));
    return json_response(
        {{"texto", std::move(restored.text)}, {"chaves_sem_valor", restored.unknown}});
  });

  // Optional components.
  r.add("GET", "/dependencies/status",
        [](const Request&) { return json_response(dependencies::status()); });
  // The reply goes out only when install_tesseract() has returned.
  r.add("POST", "/dependencies/tesseract/install",
        [](const Request&) { return json_response(dependencies::install_tesseract()); });
}

}  // namespace zavo::worker
