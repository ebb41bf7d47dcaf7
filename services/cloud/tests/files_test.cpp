/*
 * Runs the service over HTTP to check which files an account may reach and by which route. An
 * account first stores a scope with a root path, and the file calls are then held to that scope.
 * In direct mode the service uses its own disk and also applies the operator's open folders; with
 * the channel it sends the operations to a linked worker over a WebSocket. Most tests start a
 * service of their own with temporary folders, so they share no state. The worker tests have to
 * poll for the link state, because the service attaches and detaches a link a little later than
 * the worker sees it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "support.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "zavo/client.hpp"
#include "zavo/encoding.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Scope, SetGetClearAndValidation) {
  TestCloud cloud;
  TempDir work;
  std::string token = cloud.sign_up("escopo@example.com");
  // Reading a scope that was never set is not an error: the reply has a null root_path, the same
  // as after a DELETE.
  EXPECT_TRUE(cloud.call("GET", "/api/scope", std::nullopt, token).j["root_path"].is_null());
  auto set = cloud.call("POST", "/api/scope",
                        json{{"root_path", work.path.string()},
                             {"allowed_paths", {"/tmp"}},
                             {"autonomy_level", "autonomous_log"}},
                        token);
  ASSERT_EQ(set.status, 200) << set.body;
  auto got = cloud.call("GET", "/api/scope", std::nullopt, token);
  EXPECT_EQ(got.j["root_path"], work.path.string());
  EXPECT_EQ(got.j["allowed_paths"], json::array({"/tmp"}));
  EXPECT_EQ(got.j["autonomy_level"], "autonomous_log");
  // Each body breaks one rule: a relative root, a folder that does not exist, an unknown autonomy
  // level, allowed_paths given as a string instead of a list, and no root at all. The roots in the
  // third and fourth are valid, so the refusal must come from the other field.
  for (const json& bad :
       {json{{"root_path", "relativo/pasta"}},
        json{{"root_path", (work.path / "nao" / "existe").string()}},
        json{{"root_path", work.path.string()}, {"autonomy_level", "total"}},
        json{{"root_path", work.path.string()}, {"allowed_paths", "x"}}, json::object()}) {
    auto r = cloud.call("POST", "/api/scope", bad, token);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_FALSE(r.detail().empty());
  }
  EXPECT_EQ(cloud.call("DELETE", "/api/scope", std::nullopt, token).status, 200);
  EXPECT_TRUE(cloud.call("GET", "/api/scope", std::nullopt, token).j["root_path"].is_null());
}

TEST(Files, ListMkdirPreviewAndRawStayInsideTheScope) {
  TestCloud cloud;
  TempDir work;
  TempDir outside;
  fs::create_directories(work.path / "docs");
  write_file(work.path / "nota.md", "# Título\n");
  // The length is given because the data ends in two zero bytes, and building the string from the
  // literal alone would stop at the first. The eight signature bytes plus two zeros make 10.
  const std::string png("\x89PNG\r\n\x1a\n\x00\x00", 10);
  write_file(work.path / "img.png", png);
  write_file(outside.path / "segredo.txt", "não");
  // A link inside the scope whose target is outside it. The escape checks at the end go through it
  // to reach segredo.txt.
  fs::create_symlink(outside.path, work.path / "atalho");
  std::string token = cloud.sign_up("arquivos@example.com");
  auto enc = [](const fs::path& p) { return url_encode(p.string()); };

  // Asked before any scope is set: the folder exists, yet the answer is 409, because there is no
  // root to hold the path against. This has to run before set_scope.
  EXPECT_EQ(cloud.call("GET", "/api/fs/list?path=" + enc(work.path), std::nullopt, token).status,
            409);
  cloud.set_scope(token, work.path);

  auto list = cloud.call("GET", "/api/fs/list?path=" + enc(work.path), std::nullopt, token);
  ASSERT_EQ(list.status, 200) << list.body;
  // The test made docs, nota.md and img.png, plus the link. The lower bound of three leaves open
  // whether the link is listed.
  ASSERT_GE(list.j["entries"].size(), 3u);
  EXPECT_EQ(list.j["entries"][0]["type"], "dir");
  bool saw_note = false;
  for (const auto& e : list.j["entries"]) {
    if (e["name"] == "nota.md") {
      saw_note = true;
      EXPECT_EQ(e["type"], "file");
      // The size is in bytes, not characters: "# Título\n" has 9 characters, but "í" takes two
      // bytes in UTF-8, giving 10.
      EXPECT_EQ(e["size"], 10);
      EXPECT_EQ(e["path"], (work.path / "nota.md").string());
    }
  }
  EXPECT_TRUE(saw_note);

  auto mk = cloud.call("POST", "/api/fs/mkdir",
                       json{{"name", "Nova"}, {"parent", (work.path / "docs").string()}}, token);
  ASSERT_EQ(mk.status, 200) << mk.body;
  EXPECT_EQ(mk.j["path"], (work.path / "docs" / "Nova").string());
  EXPECT_TRUE(fs::is_directory(work.path / "docs" / "Nova"));
  // The name must be a single path component. Empty, "..", and both kinds of slash are refused as
  // malformed (400), before it matters where the folder would land.
  for (const char* bad : {"", "..", "a/b", "a\\b"}) {
    EXPECT_EQ(cloud
                  .call("POST", "/api/fs/mkdir",
                        json{{"name", bad}, {"parent", work.path.string()}}, token)
                  .status,
              400)
        << bad;
  }
  // Making the same folder again is a conflict (409) and not a silent success, so a client can
  // tell a new folder from an existing one.
  EXPECT_EQ(cloud
                .call("POST", "/api/fs/mkdir",
                      json{{"name", "Nova"}, {"parent", (work.path / "docs").string()}}, token)
                .status,
            409);

  auto text =
      cloud.call("GET", "/api/fs/preview?path=" + enc(work.path / "nota.md"), std::nullopt, token);
  EXPECT_EQ(text.j["type"], "text");
  EXPECT_EQ(text.j["content"], "# Título\n");
  auto bin =
      cloud.call("GET", "/api/fs/preview?path=" + enc(work.path / "img.png"), std::nullopt, token);
  EXPECT_NE(bin.j["type"], "text");
  auto raw =
      cloud.call("GET", "/api/fs/raw?path=" + enc(work.path / "img.png"), std::nullopt, token);
  EXPECT_EQ(raw.status, 200);
  // Compares the whole body, trailing zero bytes included, so text conversion or cutting at a zero
  // would fail here.
  EXPECT_EQ(raw.body, png);
  EXPECT_EQ(raw.headers["content-type"], "image/png");
  // A missing file inside the scope is 404. Compare the escapes below, which give 403.
  EXPECT_EQ(
      cloud.call("GET", "/api/fs/preview?path=" + enc(work.path / "falta.txt"), std::nullopt, token)
          .status,
      404);

  // Escapes: outside the root, through "..", through a symbolic link, relative.
  for (const fs::path& p : {outside.path / "segredo.txt", work.path / ".." / "x",
                            work.path / "atalho" / "segredo.txt", fs::path("nota.md")}) {
    // The three read operations are each tried, since any one of them could miss the check. The
    // path through ".." names a file the test never creates and still expects 403, so being
    // outside the scope counts before being absent.
    for (const char* op : {"/api/fs/list?path=", "/api/fs/preview?path=", "/api/fs/raw?path="}) {
      auto r = cloud.call("GET", op + enc(p), std::nullopt, token);
      EXPECT_EQ(r.status, 403) << op << p;
    }
  }
  EXPECT_EQ(cloud
                .call("POST", "/api/fs/mkdir",
                      json{{"name", "x"}, {"parent", outside.path.string()}}, token)
                .status,
            403);
  // The status alone would not show a folder made before the refusal, so the disk is checked too.
  EXPECT_FALSE(fs::exists(outside.path / "x"));
}

// Direct mode reaches only the folders the operator opened (here the temp
// folder), never the disk root, system folders or the service's own data.
TEST(DirectMode, WorkFoldersOnlyInsideTheOpenFolders) {
  TestCloud cloud;
  TempDir work;
  fs::create_directories(work.path / "dentro");
  // Both links sit inside a folder that is allowed, so a check on the written path alone would
  // accept them; the target has to be resolved first.
  fs::create_symlink("/etc", work.path / "para-etc");
  fs::create_symlink(cloud.data_dir(), work.path / "para-dados");
  std::string token = cloud.sign_up("raizes@example.com");
  struct Case {
    fs::path root;
    long status;
  };
  // The accepted case must stay last, because the final check expects "dentro" to be the stored
  // root. The path with two ".." steps climbs out of the temp folder: from /tmp/w it ends at /etc.
  const Case cases[] = {
      {"/", 403},
      {"/etc", 403},
      {cloud.data_dir(), 403},
      {cloud.data_dir() / "secrets.json", 403},
      {work.path / ".." / ".." / "etc", 403},
      {work.path / "para-etc", 403},
      {work.path / "para-dados", 403},
      {work.path / "dentro", 200},
  };
  for (const auto& c : cases) {
    auto r = cloud.call("POST", "/api/scope", json{{"root_path", c.root.string()}}, token);
    EXPECT_EQ(r.status, c.status) << c.root << " " << r.body;
    if (c.status != 200) {
      EXPECT_FALSE(r.detail().empty()) << c.root;
    }
  }
  // The root is acceptable here and only the extra path is not. The whole request is refused, so
  // the stored root stays "dentro" and does not become the work folder sent along with the bad
  // path.
  auto extra = cloud.call(
      "POST", "/api/scope",
      json{{"root_path", work.path.string()}, {"allowed_paths", {cloud.data_dir().string()}}},
      token);
  EXPECT_EQ(extra.status, 403) << extra.body;
  EXPECT_EQ(cloud.call("GET", "/api/scope", std::nullopt, token).j["root_path"],
            (work.path / "dentro").string());
}

// A work folder stored while the worker was linked names the user's machine;
// once the link is down the service's own disk still refuses what lies
// outside the open folders.
TEST(DirectMode, EveryFileOperationStaysInsideTheOpenFolders) {
  TempDir open;
  TempDir outside;
  auto work = open.path / "pasta";
  write_file(outside.path / "segredo.txt", "não");
  // Opens one temporary folder and nothing else, so the second temporary folder counts as outside
  // even though it sits in the same system temp area.
  TestCloud cloud(nullptr, [&](Config& c) { c.acesso_direto.roots = {open.path.string()}; });
  fs::create_directories(work);
  write_file(work / "nota.txt", "minha");
  fs::create_symlink(cloud.data_dir(), work / "para-dados");
  std::string token = cloud.sign_up("disco@example.com");
  std::string user = cloud.call("GET", "/api/auth/me", std::nullopt, token).j["id"];
  auto enc = [](const fs::path& p) { return url_encode(p.string()); };
  // Written straight into the store because the HTTP call refuses "/" in direct mode. With the
  // disk root as scope, every absolute path is inside it, so the 403s below can come only from the
  // check on the open folders.
  Scope stored;
  stored.root_path = "/";
  cloud.app().scopes().set(user, stored);

  // Covers a system file, two files of the service's own data, the same data reached through a
  // link in an open folder, and a plain file in a folder that was not opened.
  const fs::path refused[] = {"/etc/passwd", cloud.data_dir() / "secrets.json",
                              cloud.data_dir() / "zavo-cloud.db",
                              work / "para-dados" / "secrets.json", outside.path / "segredo.txt"};
  for (const auto& p : refused) {
    for (const char* op : {"/api/fs/list?path=", "/api/fs/preview?path=", "/api/fs/raw?path="}) {
      auto r = cloud.call("GET", op + enc(p), std::nullopt, token);
      // The body is cut to 80 bytes so that a failure does not print a whole file into the test
      // log.
      EXPECT_EQ(r.status, 403) << op << p << " " << r.body.substr(0, 80);
    }
  }
  for (const fs::path& parent : {outside.path, cloud.data_dir()}) {
    auto mk = cloud.call("POST", "/api/fs/mkdir", json{{"name", "x"}, {"parent", parent.string()}},
                         token);
    EXPECT_EQ(mk.status, 403) << parent << " " << mk.body;
    EXPECT_FALSE(fs::exists(parent / "x"));
  }
  // The counterpart to the refusals: a file in the open folder is still served under the same
  // scope, so the 403s are not the result of everything being blocked.
  auto ok = cloud.call("GET", "/api/fs/raw?path=" + enc(work / "nota.txt"), std::nullopt, token);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "minha");
}

// Reachable from elsewhere, the service opens no folder of its own unless the
// operator lists some; with per-account areas each account has its own.
TEST(DirectMode, OffLoopbackNothingByDefaultAndPerAccountAreas) {
  {
    TestCloud cloud(nullptr, [](Config& c) {
      c.listen_host = "0.0.0.0";
      c.acesso_direto.roots.clear();
    });
    std::string token = cloud.sign_up("remoto@example.com");
    TempDir work;
    auto r = cloud.call("POST", "/api/scope", json{{"root_path", work.path.string()}}, token);
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.detail().find("não está conectado"), std::string::npos) << r.body;
  }
  TempDir shared;
  TestCloud cloud(nullptr, [&](Config& c) {
    c.listen_host = "0.0.0.0";
    c.acesso_direto.roots = {shared.path.string()};
    c.acesso_direto.per_account = true;
  });
  std::string ana = cloud.sign_up("ana@example.com");
  std::string bia = cloud.sign_up("bia@example.com");
  std::string ana_id = cloud.call("GET", "/api/auth/me", std::nullopt, ana).j["id"];
  std::string bia_id = cloud.call("GET", "/api/auth/me", std::nullopt, bia).j["id"];
  // Returns the status alone, which is all the four checks below compare.
  auto scope = [&](const std::string& token, const fs::path& root) {
    return cloud.call("POST", "/api/scope", json{{"root_path", root.string()}}, token).status;
  };
  // The area is the shared folder plus the account id. The test never creates these folders, yet
  // expects them to be accepted as roots.
  EXPECT_EQ(scope(ana, shared.path / ana_id), 200);
  EXPECT_EQ(scope(bia, shared.path / bia_id), 200);
  EXPECT_EQ(scope(ana, shared.path / bia_id), 403);
  // The shared folder itself is refused, although the operator listed it: as a root it would
  // contain the areas of all accounts.
  EXPECT_EQ(scope(ana, shared.path), 403);
}

// An operator's list that would open the disk, a system folder or the data
// folder stops the service at start with the reason.
TEST(DirectMode, TheOperatorsListIsChecked) {
  TempDir data;
  for (const std::string& bad : {std::string("/"), std::string("/etc"), std::string("/usr/lib"),
                                 data.path.string(), std::string("relativa")}) {
    // Loaded afresh for each entry, so one bad folder cannot affect the next. This loop has to run
    // before config.json is written below, as that file makes load_config itself throw outside the
    // EXPECT_THROW.
    Config cfg = load_config(data.path);
    cfg.acesso_direto.roots = {bad};
    EXPECT_THROW(CloudApp app(cfg), std::runtime_error) << bad;
  }
  write_file(data.path / "config.json",
             R"({"acesso_direto": {"pastas": ["/tmp"], "por_conta": "sim"}})");
  // "por_conta" must not be a string: "sim" stops the load instead of being read as true or
  // ignored. Without that key the same "pastas" list loads and ends up in roots, which shows that
  // the list was not the cause.
  EXPECT_THROW(load_config(data.path), std::runtime_error);
  write_file(data.path / "config.json", R"({"acesso_direto": {"pastas": ["/tmp"]}})");
  EXPECT_EQ(load_config(data.path).acesso_direto.roots, std::vector<std::string>{"/tmp"});
}

// A stand-in for the local worker: links over the channel and serves file
// operations from a folder of its own.
class FakeWorker {
 public:
  // The handler passed to connect() captures this and may run before connect() returns, when link_
  // is still empty. The handler therefore takes the link from the shared future, which set_value
  // fills once the connection is known.
  FakeWorker(TestCloud& cloud, const std::string& token) {
    link_ = http::WebSocketClient::connect(
        "ws://127.0.0.1:" + std::to_string(cloud.port()) + "/api/worker/canal",
        {{"Authorization", "Bearer " + token}}, [this](std::string_view m) { answer(m); }, [] {});
    linked_.set_value(link_);
  }
  ~FakeWorker() { close(); }
  // Can be called more than once: after the first call link_ is empty and it returns at once, so
  // the destructor may follow an explicit close. It waits up to 5 s for the connection to end,
  // since the handler uses members of this object.
  void close() {
    if (!link_) return;
    link_->close();
    link_->wait_closed(5s);
    link_.reset();
  }
  // Atomic because the handler that counts and the test that reads may be on different threads.
  std::atomic<int> requests{0};

 private:
  // Answers one request, copying its id into the reply so that the service can match the two.
  // Success carries "resultado"; failure carries a status and a text in "erro".
  void answer(std::string_view text) {
    // A waiting task asks as soon as the service attaches the link, which can
    // be before connect() has returned here.
    if (link_ready_.wait_for(5s) != std::future_status::ready) return;
    const auto& link = link_ready_.get();
    json req = json::parse(text);
    ++requests;
    json result;
    std::string op = req["op"];
    fs::path p = req.value("caminho", "");
    // The entry is made up without looking at the disk. Seeing via-canal.txt in a listing
    // therefore proves that the answer came through the worker.
    if (op == "listar") {
      result["entries"] = json::array({json{{"name", "via-canal.txt"},
                                            {"path", (p / "via-canal.txt").string()},
                                            {"type", "file"},
                                            {"size", 3}}});
    } else if (op == "ler" && fs::exists(p)) {
      // The file's bytes travel as base64 because JSON text cannot carry arbitrary bytes; "abc",
      // for example, is sent as "YWJj".
      result = json{{"codificacao", "base64"}, {"conteudo", encoding::to_base64(read_file(p))}};
    } else if (op == "ler") {
      link->send_text(
          json{{"id", req["id"]}, {"ok", false}, {"status", 404}, {"erro", "não existe"}}.dump());
      return;
    } else {
      link->send_text(
          json{{"id", req["id"]}, {"ok", false}, {"status", 400}, {"erro", "não suportado"}}
              .dump());
      return;
    }
    link->send_text(json{{"id", req["id"]}, {"ok", true}, {"resultado", result}}.dump());
  }
  std::shared_ptr<http::WebSocketClient> link_;
  std::promise<std::shared_ptr<http::WebSocketClient>> linked_;
  // Must be declared after linked_, from which it is initialised. It is a shared future because
  // get() is called for every request, and a plain future allows that just once.
  std::shared_future<std::shared_ptr<http::WebSocketClient>> link_ready_ =
      linked_.get_future().share();
};

// The service attaches a link only after the handshake has been answered, and
// detaches it once the close is read: both trail what the worker's side sees.
std::string wait_transport(TestCloud& cloud, const std::string& token, const std::string& want) {
  // Polls up to 500 times with 10 ms pauses, about 5 s plus the time of the calls. It returns the
  // last state seen even when that is not the wanted one, so the caller's comparison fails with
  // the real value.
  std::string now;
  for (int i = 0; i < 500; ++i) {
    now = cloud.call("GET", "/api/worker/estado", std::nullopt, token).j["transporte"];
    if (now == want) break;
    std::this_thread::sleep_for(10ms);
  }
  return now;
}

TEST(Channel, LinkStateScopeRuleAndFilesThroughTheWorker) {
  // With "always" the service does not fall back to its own disk: without a link, setting a scope
  // is refused with 409, as the first checks show.
  TestCloud cloud(nullptr, [](Config& c) { c.files_via_channel = "always"; });
  std::string token = cloud.sign_up("canal@example.com");
  EXPECT_EQ(cloud.call("GET", "/api/worker/estado", std::nullopt, token).j["transporte"], "direto");
  auto refused = cloud.call("POST", "/api/scope", json{{"root_path", "/home/maria/pasta"}}, token);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.detail().find("não está conectado"), std::string::npos);

  // The token has a plausible length but belongs to no account. connect() must throw
  // HandshakeRefused with 401; returning normally reaches ADD_FAILURE, and another exception type
  // fails the test by escaping it.
  try {
    http::WebSocketClient::connect(
        "ws://127.0.0.1:" + std::to_string(cloud.port()) + "/api/worker/canal",
        {{"Authorization", "Bearer " + std::string(64, 'f')}}, [](std::string_view) {}, [] {});
    ADD_FAILURE() << "a bad token was accepted";
  } catch (const http::HandshakeRefused& e) {
    EXPECT_EQ(e.status(), 401);
  }

  {
    // Lives only within these braces; its destructor closes the link, which the checks after the
    // block rely on. The wait that follows is needed because a scope sent before the link is
    // attached would be refused.
    FakeWorker worker(cloud, token);
    ASSERT_EQ(wait_transport(cloud, token, "canal"), "canal");
    // The folder lives on the user's machine: the service does not check its own disk.
    ASSERT_EQ(
        cloud.call("POST", "/api/scope", json{{"root_path", "/home/maria/pasta"}}, token).status,
        200);
    auto list = cloud.call("GET", "/api/fs/list?path=%2Fhome%2Fmaria%2Fpasta", std::nullopt, token);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.j["entries"][0]["name"], "via-canal.txt");
    // Setting the scope cost the worker no request; the listing is the one counted. The mkdir
    // comes later so that it does not disturb the count.
    EXPECT_EQ(worker.requests, 1);
    auto mk = cloud.call("POST", "/api/fs/mkdir",
                         json{{"name", "n"}, {"parent", "/home/maria/pasta"}}, token);
    // The worker replied with status 400, but the client sees 409. The text in "erro" is passed on
    // unchanged.
    EXPECT_EQ(mk.status, 409);
    EXPECT_EQ(mk.detail(), "não suportado");
  }
  // The scope stays stored after the link goes down, so the listing fails for want of a worker and
  // not for want of a root.
  EXPECT_EQ(wait_transport(cloud, token, "direto"), "direto");
  auto down = cloud.call("GET", "/api/fs/list?path=%2Fhome%2Fmaria%2Fpasta", std::nullopt, token);
  EXPECT_EQ(down.status, 409);
  EXPECT_NE(down.detail().find("não está conectado"), std::string::npos);
}

TEST(Channel, ATaskWaitsForTheWorkerAndGoesOnWhenItLinks) {
  TempDir machine;
  write_file(machine.path / "a.txt", "conteúdo");
  // The script reads a file that only a linked worker can deliver, which is where the task has to
  // wait. A read without a result writes "?" in the chat, so the failure shows in the comparison
  // below and does not throw in the runner.
  auto runner = std::make_shared<ScriptedRunner>([&machine](RunContext& ctx) {
    ctx.take_messages();
    auto text = ctx.files()->read((machine.path / "a.txt").string());
    ctx.add_turn("agent", json::array({json{{"type", "text"}, {"text", text.value_or("?")}}}));
    return RunOutcome{};
  });
  TestCloud cloud(runner, [](Config& c) { c.files_via_channel = "always"; });
  std::string token = cloud.sign_up("espera@example.com");
  std::string task =
      cloud.call("POST", "/api/tasks", json{{"description", "ler"}}, token).j["task_id"];
  // Waits for this state before the worker exists. Linking earlier could let the read succeed at
  // once, and the wait would never be seen.
  EXPECT_EQ(cloud.wait_status(token, task, [](auto& s) { return s == "awaiting_worker"; }),
            "awaiting_worker");
  FakeWorker worker(cloud, token);
  EXPECT_EQ(cloud.wait_status(token, task, [](auto& s) { return s == "done"; }), "done");
  auto chat = cloud.call("GET", "/api/tasks/" + task + "/chat", std::nullopt, token);
  // The text has made the full trip through base64 and back, with its two-byte "ú" intact.
  EXPECT_EQ(chat.j.back()["parts"][0]["text"], "conteúdo");
  auto events = read_sse(cloud.url("/api/tasks/" + task + "/events?token=" + token), {}, 100, 5s);
  std::vector<std::string> statuses;
  for (const auto& e : events.events) statuses.push_back(e.data["status"]);
  // The stream is opened after the task is done, so it must also deliver the earlier statuses.
  // "running" appears twice because the task resumes after the wait.
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "awaiting_worker", "running", "done"}));
}

// Linked workers download the name model from the service; the executable
// serves the copy installed beside it, byte for byte.
TEST(NameModel, ServedFromBesideTheExecutableAndA404WhenMissing) {
  TempDir dir;
  // Starts the real executable, since the lookup beside it cannot be tried from inside the test
  // program. The request carries no token.
  CloudProcess proc = start_process(dir.path / "dados", dir.path / "stderr.log");
  auto served = http_request("GET", proc.base + "/api/protecao/modelo-nomes");
  // Stopped before the assertions, because a failed ASSERT leaves the test at once and would skip
  // this call.
  stop_process(proc, SIGTERM);
  ASSERT_EQ(served.status, 200) << served.body.substr(0, 200);
  EXPECT_EQ(served.body, read_file(ZAVO_NAME_MODEL_FILE));

  // Points the setting at a file that was never created. The service still starts, and the absence
  // is reported only when the model is asked for.
  TestCloud missing(nullptr, [&](Config& cfg) { cfg.name_model_file = dir.path / "nenhum.txt"; });
  auto none = missing.call("GET", "/api/protecao/modelo-nomes");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.detail(), "O modelo de nomes não está instalado neste serviço.");
}

}  // namespace
}  // namespace zavo::cloud::test
