/*
 * Runs a cloud server for the tests and talks to it as a client would. TestCloud builds an app and
 * an HTTP server inside the test process on a temporary data folder, while start_process launches
 * the real executable and finds its port in its log. Requests go through libcurl, with one path
 * for ordinary answers and one that reads event streams. The tests run on SQLite or PostgreSQL by
 * environment variable; on PostgreSQL each data folder gets its own schema. The schemas are
 * recorded in a map shared by all threads and dropped when the temporary folder holding them is
 * destroyed.
 */
#include "support.hpp"

#include <curl/curl.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/crypto.hpp"
#include "zavo/encoding.hpp"

namespace zavo::cloud::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "zavo-cloud-test-XXXXXX").string();
  // mkdtemp creates the folder and writes its name over the X characters in place, which is why
  // the template must be a modifiable string; path is set only once that has succeeded.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

namespace {

// Gives "" for an unset variable, since a std::string must not be built from a null pointer.
// Callers therefore treat unset and empty alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Guards schemas, which test_database_url fills and ~TempDir empties.
std::mutex schemas_mutex;
// Created by this run, by data folder; dropped with the temporary folder holding it.
std::map<fs::path, std::string> schemas;

// The name depends only on the normalized absolute path, so reopening a folder, or starting a
// process on it, reaches the same schema. "t_" plus 24 hex digits makes 26 characters, within
// PostgreSQL's limit of 63 bytes, and the leading letter lets it go unquoted into SQL.
std::string schema_for(const fs::path& dir) {
  return "t_" + encoding::sha256_hex(fs::absolute(dir).lexically_normal().string()).substr(0, 24);
}

}  // namespace

bool testing_postgres() { return env("ZAVO_TEST_BACKEND") == "postgresql"; }

// Returns an empty string when the tests run on SQLite; start_process takes that as the sign to
// leave out --database.
std::string test_database_url(const fs::path& data_dir) {
  if (!testing_postgres()) return {};
  std::string base = env("ZAVO_TEST_DATABASE");
  if (base.empty()) throw std::runtime_error("ZAVO_TEST_DATABASE não definido");
  std::string schema = schema_for(data_dir);
  {
    std::lock_guard lock(schemas_mutex);
    // emplace reports true only the first time a folder is seen, so the schema is created once per
    // entry. The lock is held through the creation, so a second thread asking for the same folder
    // cannot get the URL before the schema exists.
    if (schemas.emplace(fs::absolute(data_dir).lexically_normal(), schema).second) {
      open_postgres(base, 1)->execute("CREATE SCHEMA IF NOT EXISTS " + schema);
    }
  }
  // Appends with "?" or, if the base already has parameters, with "&". %3D is an encoded "=", so
  // the server receives -csearch_path=t_... and table names without a schema resolve inside this
  // one.
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
         schema;
}

std::unique_ptr<Database> open_test_database(const fs::path& data_dir) {
  if (testing_postgres()) return open_postgres(test_database_url(data_dir), 2);
  return open_sqlite(data_dir / "zavo-cloud.db");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code reports failures there instead of throwing out of the
  // destructor.
  fs::remove_all(path, ec);
  std::vector<std::string> ours;
  {
    std::lock_guard lock(schemas_mutex);
    std::string prefix = fs::absolute(path).lexically_normal().string();
    for (auto it = schemas.begin(); it != schemas.end();) {
      // rfind with position 0 tests for a prefix, so data folders nested below this one are found
      // too. erase returns the next iterator, which is why only the other branch advances it.
      if (it->first.string().rfind(prefix, 0) == 0) {
        ours.push_back(it->second);
        it = schemas.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Runs after the lock is released, so slow database work does not hold up other threads.
  // Exceptions must be caught here, because one leaving a destructor ends the program.
  for (const auto& schema : ours) {
    try {
      open_postgres(env("ZAVO_TEST_DATABASE"), 1)->execute("DROP SCHEMA " + schema + " CASCADE");
    } catch (const std::exception&) {
      // The cluster is thrown away after the run anyway.
    }
  }
}

namespace {

// libcurl treats any return value other than size * n as a write error and aborts the transfer, so
// the full count is returned.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// libcurl calls this once per header line, including the status line and the closing blank line,
// which have no colon and are skipped. Names are lowered so that tests can look up "etag" however
// the server writes it; if a name is repeated, the last value stays.
std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* user) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * n;
}

// What must survive between two calls of collect_sse: the unfinished line in buffer and the
// half-built event in current. result is borrowed from read_sse and has to outlive the transfer.
struct SseState {
  std::string buffer;
  SseResult* result;
  std::size_t max_events;
  SseEvent current;
};

std::size_t collect_sse(char* data, std::size_t size, std::size_t n, void* user) {
  auto* st = static_cast<SseState*>(user);
  st->buffer.append(data, size * n);
  std::size_t pos = 0;
  // Network chunks may split a line anywhere, so only text up to a newline is handled and the rest
  // waits in buffer. If "data: {}" arrives without its newline, it is parsed when the next chunk
  // brings it.
  while ((pos = st->buffer.find('\n')) != std::string::npos) {
    std::string line = st->buffer.substr(0, pos);
    st->buffer.erase(0, pos + 1);
    if (line.empty()) {
      // A blank line closes an event. It is recorded only if it has a type or data, so a block of
      // nothing but comment lines leaves no entry.
      if (!st->current.type.empty() || !st->current.data.is_null()) {
        st->result->events.push_back(st->current);
      }
      st->current = SseEvent{};
      // Returning 0 for a non-empty chunk makes libcurl end the transfer with an error, so
      // read_sse then reports closed_by_server as false.
      if (st->result->events.size() >= st->max_events) return 0;  // stop reading
    } else if (line.rfind("id: ", 0) == 0) {
      st->current.id = line.substr(4);
    } else if (line.rfind("event: ", 0) == 0) {
      st->current.type = line.substr(7);
    } else if (line.rfind("data: ", 0) == 0) {
      // With exceptions switched off, bad JSON yields a discarded value; an exception here would
      // have to pass through libcurl's C code.
      st->current.data = json::parse(line.substr(6), nullptr, false);
    }
  }
  return size * n;
}

}  // namespace

namespace {

HttpResult perform(const std::string& method, const std::string& url,
                   const std::optional<std::string>& body, const std::string& token,
                   const std::vector<std::string>& headers) {
  CURL* curl = curl_easy_init();
  HttpResult out;
  curl_slist* list = nullptr;
  std::vector<std::string> all = headers;
  if (!token.empty()) all.push_back("Authorization: Bearer " + token);
  // libcurl does not copy POSTFIELDS, so this string has to live until curl_easy_perform returns.
  std::string payload;
  if (body) {
    payload = *body;
    all.emplace_back("Content-Type: application/json");
  }
  for (const auto& h : all) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    // The explicit size lets a body containing zero bytes go out whole; without it libcurl would
    // measure with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  // Thrown only after the list and the handle are freed. An HTTP error status does not come here:
  // it is returned in status for the test to check.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("http: ") + curl_easy_strerror(rc));
  // A body that is not JSON, including the empty one of a 304, leaves j null rather than throwing;
  // the text stays available in body.
  out.j = json::parse(out.body, nullptr, false);
  if (out.j.is_discarded()) out.j = nullptr;
  return out;
}

}  // namespace

HttpResult http_request(const std::string& method, const std::string& url,
                        const std::optional<json>& body, const std::string& token,
                        const std::vector<std::string>& headers) {
  return perform(method, url, body ? std::optional<std::string>(body->dump()) : std::nullopt, token,
                 headers);
}

// Sends the text exactly as given, still labelled as JSON, so a test can post a body that
// http_request could never produce from a json value.
HttpResult http_raw(const std::string& method, const std::string& url, const std::string& raw,
                    const std::string& token) {
  return perform(method, url, raw, token, {});
}

// Reads until the server closes, max_events have been recorded or the wait runs out. None of these
// throws; what arrived by then is returned.
SseResult read_sse(const std::string& url, const std::vector<std::string>& headers,
                   std::size_t max_events, std::chrono::milliseconds wait) {
  SseResult result;
  SseState st{{}, &result, max_events, {}};
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_sse);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(wait.count()));
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  // Only a stream the server ended itself gives CURLE_OK. A timeout and the early stop in
  // collect_sse both give an error code.
  result.closed_by_server = rc == CURLE_OK;
  return result;
}

namespace {

CloudOverrides with_runner(std::shared_ptr<TaskRunner> runner) {
  CloudOverrides o;
  o.runner = std::move(runner);
  return o;
}

}  // namespace

TestCloud::TestCloud(std::shared_ptr<TaskRunner> runner, const std::function<void(Config&)>& tweak)
    : TestCloud(with_runner(std::move(runner)), tweak) {}

TestCloud::TestCloud(CloudOverrides overrides, const std::function<void(Config&)>& tweak) {
  crypto::init();
  Config cfg = load_config(data_.path);
  // The tests' work folders live in the temp folder, beside the data folder.
  cfg.acesso_direto.roots = {fs::temp_directory_path().string()};
  cfg.database_url = test_database_url(data_.path);
  // A provider failure that is tried again waits milliseconds, not seconds.
  cfg.novas_tentativas = {5, 10, 100, 10};
  // Runs after the test defaults and before the app takes the configuration, so a test can
  // override any of the values set above.
  if (tweak) tweak(cfg);
  app_ = std::make_unique<CloudApp>(std::move(cfg), std::move(overrides));
  // Port 0 lets the system pick a free one, so several servers can run side by side; url() asks
  // the server which port it got.
  server_ = std::make_unique<CloudHttpServer>(*app_, "127.0.0.1", 0);
  server_->start();
}

TestCloud::~TestCloud() {
  // The server stops first, so that no new request reaches the runtime while it shuts down.
  server_->stop();
  app_->runtime().shutdown();
}

std::string TestCloud::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
}

HttpResult TestCloud::call(const std::string& method, const std::string& path,
                           const std::optional<json>& body, const std::string& token,
                           const std::vector<std::string>& headers) const {
  return http_request(method, url(path), body, token, headers);
}

// Registration must name the version of the terms being accepted, so it is fetched first. The
// returned token is what call() sends as the bearer token.
std::string TestCloud::sign_up(const std::string& email, const std::string& password) {
  auto terms = call("GET", "/api/auth/termos");
  auto r = call("POST", "/api/auth/register",
                json{{"email", email},
                     {"password", password},
                     {"display_name", "Maria da Silva"},
                     {"documento", "123.456.789-01"},
                     {"aceite_termos_versao", terms.j["versao"]}});
  if (r.status != 200) throw std::runtime_error("sign up failed: " + r.body);
  return r.j["access_token"].get<std::string>();
}

void TestCloud::set_scope(const std::string& token, const fs::path& dir) {
  auto r = call("POST", "/api/scope",
                json{{"root_path", dir.string()},
                     {"allowed_paths", json::array()},
                     {"autonomy_level", "ask_on_irreversible"}},
                token);
  if (r.status != 200) throw std::runtime_error("set scope failed: " + r.body);
}

// Asks every 20 ms until pred accepts the status. On timeout it returns the last status seen
// instead of throwing, so callers that depend on the result must compare it. An answer that is not
// an object reaches pred as "".
std::string TestCloud::wait_status(const std::string& token, const std::string& task_id,
                                   const std::function<bool(const std::string&)>& pred,
                                   std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::string status;
  while (std::chrono::steady_clock::now() < deadline) {
    auto r = call("GET", "/api/tasks/" + task_id, std::nullopt, token);
    status = r.j.is_object() ? r.j.value("status", "") : "";
    if (pred(status)) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

CloudProcess start_process(const fs::path& data, const fs::path& log) {
  { std::ofstream truncate(log, std::ios::trunc); }
  // Worked out before the fork, so the schema is recorded in this process and ~TempDir can drop
  // it; an entry made in the child would be lost with exec.
  std::string database = test_database_url(data);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child's stderr goes to the log, where the loop below looks for the "listening" line. The
    // log was emptied beforehand, so the port of an earlier process cannot be matched.
    FILE* f = std::freopen(log.c_str(), "a", stderr);
    (void)f;
    // The tests' work folders live in the temp folder.
    std::string temp = fs::temp_directory_path().string();
    if (database.empty()) {
      execl(ZAVO_CLOUD_EXE, "zavo-cloud", "--listen", "127.0.0.1:0", "--data", data.c_str(),
            "--direct-root", temp.c_str(), nullptr);
    } else {
      execl(ZAVO_CLOUD_EXE, "zavo-cloud", "--listen", "127.0.0.1:0", "--data", data.c_str(),
            "--direct-root", temp.c_str(), "--database", database.c_str(), nullptr);
    }
    // Reached only if execl failed. _exit skips the exit handlers and buffered output the child
    // inherited from the test process.
    _exit(127);
  }
  CloudProcess p;
  p.pid = pid;
  // 400 rounds of 25 ms give the process about 10 seconds to start.
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::smatch m;
    std::string text = read_file(log);
    // Two patterns, because the address may stand before or after "listening" in the log line. The
    // match points into text, which must therefore outlive the use of m[1].
    if (std::regex_search(text, m, std::regex("\"listening\".*127\\.0\\.0\\.1:([0-9]+)")) ||
        std::regex_search(text, m, std::regex("127\\.0\\.0\\.1:([0-9]+).*\"listening\""))) {
      p.base = "http://127.0.0.1:" + m[1].str();
      return p;
    }
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that it does not remain as a zombie; the log then goes into the
  // exception to show why the start failed.
  waitpid(pid, nullptr, 0);
  throw std::runtime_error("zavo-cloud did not start: " + read_file(log));
}

// Returns the raw waitpid status, to be read with WIFEXITED and its relatives, or -1 if there is
// no process. Resetting pid makes a second call harmless; kill with 0 or -1 would signal a whole
// group of processes. The wait has no time limit, so the signal must be one that ends the process.
int stop_process(CloudProcess& p, int signal) {
  if (p.pid <= 0) return -1;
  kill(p.pid, signal);
  int status = 0;
  waitpid(p.pid, &status, 0);
  p.pid = -1;
  return status;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace zavo::cloud::test
