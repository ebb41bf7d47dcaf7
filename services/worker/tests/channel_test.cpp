/*
 * Drives the worker from two sides: through its HTTP routes, and through the WebSocket link it
 * opens to a small service run by the test. TestPeer accepts that link, queues what arrives and
 * pairs answers with requests by id. A typical test authorises folders, configures the channel,
 * waits for the connection, then asks for operations and checks both the answer and the disk. The
 * wait has to come before the first ask, which returns null while there is no link.
 */
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "fixture.hpp"
#include "process.hpp"
#include "zavo/encoding.hpp"
#include "zavo/files.hpp"
#include "zavo/json_http.hpp"
#include "zavo/router.hpp"

namespace zavo::worker::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Stands in for the cloud service's end of the channel.
class TestPeer {
 public:
  // Registers the route before the server starts, so the worker's first attempt already finds it.
  // The port is known only afterwards, through url().
  TestPeer() {
    router_.add("GET", "/api/worker/canal", [this](const http::Request& r) -> http::Reply {
      const std::string auth = r.header("Authorization");
      // Two tokens are accepted so that a test can change from one valid token to another; any
      // other is refused with 401 before the upgrade, so no link is counted.
      if (auth != "Bearer bom" && auth != "Bearer outro") {
        throw http::HttpError(401, "Token inválido.");
      }
      http::WebSocketHandlers handlers;
      handlers.on_open = [this](std::shared_ptr<http::WebSocketConnection> c) {
        std::lock_guard lock(mutex_);
        // The newest link replaces the one before it, so ask and drop act on the latest connection
        // after a reconnect.
        link_ = std::move(c);
        ++connections_;
        changed_.notify_all();
      };
      // Like the other handlers, it changes the shared state under mutex_ and then wakes every
      // waiter, since each waits for a different condition.
      handlers.on_message = [this](std::string_view text) {
        std::lock_guard lock(mutex_);
        inbox_.push_back(json::parse(text));
        changed_.notify_all();
      };
      handlers.on_close = [this] {
        std::lock_guard lock(mutex_);
        ++closes_;
        changed_.notify_all();
      };
      return http::WebSocketUpgrade{handlers};
    });
    server_ = std::make_unique<http::Server>(
        http::ServerOptions{}, [this](const http::Request& r) { return router_.dispatch(r); });
    server_->start();
  }
  // The server has to stop here: mutex_, inbox_ and the other members declared after server_ are
  // destroyed before it, and its handlers use them.
  ~TestPeer() { server_->stop(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // Next message that matches, within 10 s.
  json wait_message(const std::function<bool(const json&)>& match) {
    std::unique_lock lock(mutex_);
    json found;
    // Each wake-up scans the whole queue from the oldest message and takes out only the match, so
    // messages of other kinds stay for a later call. On a time-out found is still null. match runs
    // with mutex_ held and must not call back into the peer.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
        if (match(*it)) {
          found = *it;
          inbox_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Sends one request and waits for the answer that carries its id. Gives null when there is no
  // link or no answer in time; indexing that null gives null again, so a check such as ["ok"] ==
  // true fails instead of throwing.
  json ask(json request) {
    // Shared by all peers of the test program, so the ids r1, r2 and so on do not repeat from one
    // test to the next.
    static int counter = 0;
    auto id = "r" + std::to_string(++counter);
    request["id"] = id;
    {
      // The lock ends with this block because wait_message takes the same mutex, which is not
      // recursive.
      std::lock_guard lock(mutex_);
      if (!link_) return nullptr;
      link_->send_text(request.dump());
    }
    // Messages without an id, such as the greeting, compare as null and stay in the queue.
    return wait_message([&](const json& m) { return m.value("id", json()) == id; });
  }

  bool wait_connections(int count) {
    std::unique_lock lock(mutex_);
    // connections_ only grows, so this counts links opened since the start, not links alive now: a
    // count of 2 after one drop means the worker came back.
    return changed_.wait_for(lock, std::chrono::seconds(15), [&] { return connections_ >= count; });
  }

  // Links opened and links closed so far, once both have reached at least these.
  std::pair<int, int> wait_links(int opened, int closed) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(15),
                      [&] { return connections_ >= opened && closes_ >= closed; });
    // Returns the counts even when the wait timed out, so the caller has to compare them. Asking
    // for 0 and 0 is met at once and simply reads the counts.
    return {connections_, closes_};
  }

  void drop() {
    std::lock_guard lock(mutex_);
    // Closes from the service's side only; link_ keeps pointing to the closed connection until the
    // next one opens.
    if (link_) link_->close();
  }

 private:
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<http::WebSocketConnection> link_;
  std::deque<json> inbox_;
  // Neither counter goes down; links still open are connections_ minus closes_.
  int connections_ = 0;
  int closes_ = 0;
};

class ChannelTest : public WorkerFixture {
 protected:
  json state() { return call("GET", "/canal/estado").body; }
  // Polls the state route up to 300 times with 20 ms between tries, so it gives a change at least
  // 6 seconds to show before returning false.
  bool wait_state(const std::function<bool(const json&)>& predicate) {
    for (int i = 0; i < 300; ++i) {
      if (predicate(state())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Checks how a server address becomes the channel's URL: http turns into ws and https into wss,
// and slashes at the end are dropped before the path is added.
TEST(ChannelUrl, SecureAwayFromThisMachinePlainOnlyOnLoopback) {
  const std::pair<const char*, const char*> accepted[] = {
      {"http://127.0.0.1:8710", "ws://127.0.0.1:8710/api/worker/canal"},
      {"http://localhost:8710/", "ws://localhost:8710/api/worker/canal"},
      {"http://[::1]:8710", "ws://[::1]:8710/api/worker/canal"},
      {"https://nuvem.exemplo.com.br", "wss://nuvem.exemplo.com.br/api/worker/canal"},
      {"https://10.0.0.5:8443//", "wss://10.0.0.5:8443/api/worker/canal"},
  };
  for (const auto& [server, url] : accepted) EXPECT_EQ(channel_url(server), url) << server;
  for (const char* server : {"http://nuvem.exemplo.com.br", "http://10.0.0.5:8710",
                             "http://127.0.0.1.exemplo.com:80", "ftp://127.0.0.1", "127.0.0.1:8710",
                             "https://", "https://h/caminho", "https://u@h", "http://[::1"}) {
    EXPECT_THROW(channel_url(server), http::HttpError) << server;
  }
}

TEST_F(ChannelTest, LinksReportsStateAndReconnects) {
  TestPeer peer;
  // Compares the whole object, so fields without a value must be present as null and not left out.
  EXPECT_EQ(state(), json({{"configurado", false},
                           {"conectado", false},
                           {"servidor", nullptr},
                           {"erro", nullptr},
                           {"pastas", json::array()}}));
  authorise({work_.string()});
  // The address is given with a slash at the end; the state further down must report it without
  // one.
  ASSERT_EQ(
      call("POST", "/canal/configurar", {{"servidor", peer.url() + "/"}, {"token", "bom"}}).status,
      200);
  ASSERT_TRUE(peer.wait_connections(1));
  auto hello = peer.wait_message([](const json& m) { return m.value("tipo", "") == "ola"; });
  EXPECT_EQ(hello["pastas"], json({work_.string()}));
  // Polled, because the greeting's arrival at the peer does not by itself prove that the state
  // route already shows the link.
  ASSERT_TRUE(wait_state([](const json& s) { return s["conectado"] == true; }));
  auto s = state();
  EXPECT_EQ(s["configurado"], true);
  EXPECT_EQ(s["servidor"], peer.url());
  EXPECT_EQ(s["erro"], nullptr);
  EXPECT_EQ(s["pastas"], json({work_.string()}));

  // A change of folders while linked must reach the service by itself, as a message with the full
  // list and not just the folder added.
  authorise({work_.string(), other_.string()});
  auto update = peer.wait_message([](const json& m) { return m.value("tipo", "") == "pastas"; });
  EXPECT_EQ(update["pastas"].size(), 2u);

  peer.drop();
  ASSERT_TRUE(peer.wait_connections(2));  // came back by itself
  EXPECT_TRUE(wait_state([](const json& st) { return st["conectado"] == true; }));

  // Leaving clears the settings too, not only the link, so both flags must be false.
  EXPECT_EQ(call("POST", "/canal/sair").status, 200);
  s = state();
  EXPECT_EQ(s["configurado"], false);
  EXPECT_EQ(s["conectado"], false);
}

// Every window of the interface configures the channel as it starts; a link
// that already serves the same server and token must survive that.
TEST_F(ChannelTest, ReconfiguringKeepsALiveLinkUnlessServerOrTokenChange) {
  TestPeer peer;
  authorise({work_.string()});
  ASSERT_EQ(call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}}).status,
            200);
  ASSERT_TRUE(peer.wait_connections(1));
  ASSERT_TRUE(wait_state([](const json& s) { return s["conectado"] == true; }));
  struct Case {
    const char* what;
    std::string servidor;
    const char* token;
    int connections;  // links the service has seen afterwards
  };
  // The cases run in this order on one worker and each starts from the settings of the one before.
  // connections is a running total: the third case raises it to 2, and the fourth must leave it
  // there.
  const Case cases[] = {
      {"same settings", peer.url(), "bom", 1},
      {"same server written with a slash", peer.url() + "/", "bom", 1},
      {"another token", peer.url(), "outro", 2},
      {"the same again", peer.url(), "outro", 2},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(
        call("POST", "/canal/configurar", {{"servidor", c.servidor}, {"token", c.token}}).status,
        200)
        << c.what;
    // Waits for a lower bound only: with 2 links expected it returns at 2 opened and 1 closed, but
    // would not notice a third. The exact comparison comes after the round trip.
    peer.wait_links(c.connections, c.connections - 1);
    // A round trip over the link settles any reconnection under way.
    EXPECT_EQ(peer.ask({{"op", "listar"}, {"caminho", work_.string()}})["ok"], true) << c.what;
    // Exactly one link may be open, so the closed count is one less than the opened count; a
    // needless reconnect would raise both.
    ASSERT_EQ(peer.wait_links(0, 0), std::make_pair(c.connections, c.connections - 1)) << c.what;
    EXPECT_EQ(state()["conectado"], true) << c.what;
  }
}

// The word "recusou" in the error must separate a refused token from a server that cannot be
// reached, so both failures are produced and compared.
TEST_F(ChannelTest, RefusedTokenIsReportedWithRecusou) {
  TestPeer peer;
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "ruim"}});
  ASSERT_TRUE(wait_state([](const json& s) { return s["erro"].is_string(); }));
  auto s = state();
  // A refusal does not discard the settings: the channel stays configured while not connected.
  EXPECT_EQ(s["configurado"], true);
  EXPECT_EQ(s["conectado"], false);
  EXPECT_NE(s["erro"].get<std::string>().find("recusou"), std::string::npos);

  // A valid token, but an address where no service is expected to listen, so the failure is in
  // connecting and must not be reported as a refusal.
  call("POST", "/canal/configurar", {{"servidor", "http://127.0.0.1:1"}, {"token", "bom"}});
  ASSERT_TRUE(wait_state([](const json& st) { return st["erro"].is_string(); }));
  EXPECT_EQ(state()["erro"].get<std::string>().find("recusou"), std::string::npos);
}

// Runs the file and command operations once inside the authorised folder, then tries to leave that
// folder with each kind of them.
TEST_F(ChannelTest, ServiceWorksOnAuthorisedFoldersOnly) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  std::ofstream(work_ / "nota.txt") << "linha 1\n";
  std::ofstream(other_ / "segredo.txt") << "fora";
  auto w = work_.string();

  auto listed = peer.ask({{"op", "listar"}, {"caminho", w}});
  ASSERT_EQ(listed["ok"], true) << listed.dump();
  EXPECT_EQ(listed["resultado"]["entries"][0]["name"], "nota.txt");

  auto info = peer.ask({{"op", "info"}, {"caminho", w + "/nota.txt"}});
  EXPECT_EQ(info["resultado"]["existe"], true);
  // The file holds "linha 1" and a line break, 8 bytes.
  EXPECT_EQ(info["resultado"]["tamanho"], 8);

  // The folder a does not exist yet, so mkdir must create the missing parents as well.
  EXPECT_EQ(peer.ask({{"op", "mkdir"}, {"caminho", w + "/a/b"}})["ok"], true);
  EXPECT_TRUE(fs::is_directory(work_ / "a" / "b"));
  auto written =
      peer.ask({{"op", "escrever"}, {"caminho", w + "/a/b/novo.txt"}, {"conteudo", "conteúdo"}});
  EXPECT_EQ(written["ok"], true);
  EXPECT_EQ(files::read_file(work_ / "a/b/novo.txt").value(), "conteúdo");
  EXPECT_EQ(
      peer.ask(
          {{"op", "mover"}, {"origem", w + "/a/b/novo.txt"}, {"destino", w + "/movido.txt"}})["ok"],
      true);
  EXPECT_TRUE(fs::exists(work_ / "movido.txt"));
  // Removes the folder with what is in it: a still holds b at this point.
  EXPECT_EQ(peer.ask({{"op", "apagar"}, {"caminho", w + "/a"}})["ok"], true);
  EXPECT_FALSE(fs::exists(work_ / "a"));

  auto ran = peer.ask({{"op", "executar"}, {"cwd", w}, {"comando", "ls; echo erro >&2; exit 3"}});
  // A command that exits with 3 is still a result and not a refusal; its normal and error output
  // come back in separate fields.
  EXPECT_EQ(ran["resultado"]["codigo"], 3);
  EXPECT_NE(ran["resultado"]["saida"].get<std::string>().find("movido.txt"), std::string::npos);
  EXPECT_EQ(ran["resultado"]["erros"], "erro\n");
  // The limit of 1 second has to cut the 5 second sleep short, and the answer then says so instead
  // of failing.
  auto slow = peer.ask({{"op", "executar"}, {"cwd", w}, {"comando", "sleep 5"}, {"timeout_s", 1}});
  EXPECT_EQ(slow["resultado"]["tempo_esgotado"], true);

  // Every escape is refused and nothing outside changes.
  json escapes[] = {
      {{"op", "ler"}, {"caminho", w + "/../outra/segredo.txt"}},
      {{"op", "listar"}, {"caminho", other_.string()}},
      {{"op", "escrever"}, {"caminho", other_.string() + "/x.txt"}, {"conteudo", "x"}},
      {{"op", "mkdir"}, {"caminho", w + "/../outra/nova"}},
      {{"op", "mover"}, {"origem", w + "/movido.txt"}, {"destino", other_.string() + "/m.txt"}},
      {{"op", "apagar"}, {"caminho", other_.string() + "/segredo.txt"}},
      {{"op", "apagar"}, {"caminho", w}},
      {{"op", "executar"}, {"cwd", other_.string()}, {"comando", "touch pwned"}},
  };
  for (const auto& request : escapes) {
    auto answer = peer.ask(request);
    EXPECT_EQ(answer["ok"], false) << request.dump();
    EXPECT_EQ(answer["status"], 403) << request.dump();
  }
  // An unknown operation is a bad request, 400, which keeps it apart from a folder that is not
  // allowed, 403.
  EXPECT_EQ(peer.ask({{"op", "voar"}})["status"], 400);
  int outside = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(other_)) ++outside;
  // Only segredo.txt, written above, may be there; a file from a refused write, move or touch
  // would raise the count.
  EXPECT_EQ(outside, 1);
  // The refused move must leave its source where it was.
  EXPECT_TRUE(fs::exists(work_ / "movido.txt"));
}

// The channel refuses what the HTTP routes and the service's own disk refuse,
// by the same rules, and a refused request changes nothing.
TEST_F(ChannelTest, RefusesLikeTheOtherPathsAndLosesNothing) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  const auto w = work_.string();
  fs::create_directories(work_ / "existe");
  std::ofstream(work_ / "existe" / "dentro.txt") << "guardado";
  std::ofstream(work_ / "alvo.bin") << "antes";

  // The mkdir cases hit an existing folder and an existing file. The base64 cases have padding in
  // the middle ("Zm=9v") and a length that is no multiple of four ("Zm9"); the target already has
  // content, so a partial write would show.
  struct Case {
    json request;
    int status;
    const char* message;
  } cases[] = {
      {{{"op", "mkdir"}, {"caminho", w + "/existe"}}, 409, "Já existe um item com esse nome."},
      {{{"op", "mkdir"}, {"caminho", w + "/alvo.bin"}}, 409, "Já existe um item com esse nome."},
      {{{"op", "escrever"},
        {"caminho", w + "/alvo.bin"},
        {"codificacao", "base64"},
        {"conteudo", "Zm=9v"}},
       400,
       "Conteúdo base64 inválido."},
      {{{"op", "escrever"},
        {"caminho", w + "/alvo.bin"},
        {"codificacao", "base64"},
        {"conteudo", "Zm9"}},
       400,
       "Conteúdo base64 inválido."},
  };
  for (const auto& c : cases) {
    auto answer = peer.ask(c.request);
    EXPECT_EQ(answer["ok"], false) << c.request.dump();
    EXPECT_EQ(answer["status"], c.status) << c.request.dump();
    EXPECT_EQ(answer["erro"], c.message) << c.request.dump();
  }
  // A dangling link inside the folder leads where it points: writing through
  // it would create the file outside.
  fs::create_symlink("../outra/criado.txt", work_ / "dangle");
  // Made before its target, which the next line writes, so by the time it is read it leads to a
  // real file outside.
  fs::create_symlink("../outra/segredo.txt", work_ / "keylink");
  std::ofstream(other_ / "segredo.txt") << "segredo";
  // Reaches the same link directly, behind a folder x that does not exist, and as if it were a
  // folder itself. Cleaning up the path as text alone would miss where the link leads.
  for (const auto& path : {w + "/dangle", w + "/x/../dangle", w + "/dangle/a.txt"}) {
    auto answer = peer.ask({{"op", "escrever"}, {"caminho", path}, {"conteudo", "fora"}});
    EXPECT_EQ(answer["status"], 403) << path << " " << answer.dump();
  }
  auto read = peer.ask({{"op", "ler"}, {"caminho", w + "/x/../keylink"}});
  EXPECT_EQ(read["status"], 403) << read.dump();
  // symlink_status does not follow links, so anything left under that name, even another dangling
  // link, would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(other_ / "criado.txt")));
  EXPECT_EQ(files::read_file(work_ / "existe" / "dentro.txt").value(), "guardado");
  EXPECT_EQ(files::read_file(work_ / "alvo.bin").value(), "antes");

  // The length is given because the text holds a zero byte: 6 letters, 00 and FF make 8 bytes, and
  // without it the string would end at the zero.
  const std::string bytes("depois\x00\xFF", 8);
  auto written = peer.ask({{"op", "escrever"},
                           {"caminho", w + "/alvo.bin"},
                           {"codificacao", "base64"},
                           {"conteudo", encoding::to_base64(bytes)}});
  ASSERT_EQ(written["ok"], true) << written.dump();
  EXPECT_EQ(files::read_file(work_ / "alvo.bin").value(), bytes);
}

// A kill during a write leaves its temporary file beside the target; the next
// start removes it (and those of the worker's own data) and keeps the user's
// files whose names only look alike.
TEST_F(ChannelTest, AStartRemovesWhatAWriteCutShortLeft) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  fs::create_directories(work_ / "sub");
  // The journal sweeps recorded folders and the worker's data folder only, so a real write into
  // sub has to come first; otherwise the leftover there would not be looked for.
  auto written = peer.ask(
      {{"op", "escrever"}, {"caminho", (work_ / "sub" / "alvo.txt").string()}, {"conteudo", "x"}});
  ASSERT_EQ(written["ok"], true) << written.dump();

  // Both names have the shape of a cut write: a dot, the target's name, ".tmp-" and six letters or
  // digits.
  const fs::path leftovers[] = {work_ / "sub" / ".alvo.txt.tmp-Ab12Cd",
                                root_ / "dados" / ".config.json.tmp-x9Y8z7"};
  // Besides the finished file, each name misses that shape in one point: four characters after
  // "tmp-", no dot in front, or seven characters.
  const fs::path kept[] = {work_ / "sub" / "alvo.txt", work_ / "sub" / ".alvo.txt.tmp-nota",
                           work_ / "sub" / "alvo.txt.tmp-Ab12Cd",
                           work_ / "sub" / ".alvo.txt.tmp-Ab12Cd7"};
  // Written under their final names to imitate the leftovers, 3 MiB each, so the clean-up cannot
  // depend on their being small or empty.
  for (const auto& p : leftovers) files::write_atomic(p, std::string(std::size_t{3} << 20, 'x'));
  for (const auto& p : kept) files::write_atomic(p, "do usuário");
  // A second worker on the same data folder plays the next start. Constructing it has to be
  // enough: the files are checked without any further call.
  WorkerApp restarted(AppOptions{0, root_ / "dados", token_});
  for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(ChannelTest, ProtectionAppliesToTextCrossingTheLink) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"Zuleica Brandt"}}});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  std::ofstream(work_ / "ficha.txt") << "Paciente Zuleica Brandt, CPF 529.982.247-25.";

  auto read = peer.ask({{"op", "ler"}, {"caminho", work_.string() + "/ficha.txt"}});
  ASSERT_EQ(read["ok"], true) << read.dump();
  // Markers are numbered for each kind separately, so the first name and the first CPF both get 1.
  EXPECT_EQ(read["resultado"]["conteudo"], "Paciente <NOME_1>, CPF <CPF_1>.");
  EXPECT_EQ(read["resultado"]["protegido"], true);
  // No name model installed here: names are caught only by the glossary.
  EXPECT_EQ(read["resultado"]["ner_indisponivel"], true);
  // False although the text holds a CPF, because it crosses masked; the same file gives true
  // below, once the folder's protection is off.
  EXPECT_EQ(read["resultado"]["documento_sensivel"], false);
  // A picture cannot be masked: it crosses as it is, marked as coming from a
  // protected folder so the service asks before sending it on.
  std::ofstream(work_ / "foto.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0", 10);
  auto picture = peer.ask({{"op", "ler"}, {"caminho", work_.string() + "/foto.png"}});
  EXPECT_EQ(picture["resultado"]["codificacao"], "base64");
  EXPECT_EQ(picture["resultado"]["protecao_ativa"], true);

  // The way back: known markers become the values again before the file is written. <NOME_7> was
  // never given out, so it stays in the text as it is and is listed in the answer.
  auto written = peer.ask({{"op", "escrever"},
                           {"caminho", work_.string() + "/resumo.txt"},
                           {"conteudo", "Resumo de <NOME_1> (<CPF_1>), ver <NOME_7>."}});
  ASSERT_EQ(written["ok"], true);
  EXPECT_EQ(written["resultado"]["chaves_sem_valor"], json({"<NOME_7>"}));
  EXPECT_EQ(files::read_file(work_ / "resumo.txt").value(),
            "Resumo de Zuleica Brandt (529.982.247-25), ver <NOME_7>.");

  call("POST", "/protecao/nivel", {{"pasta", work_.string()}, {"nivel", "desligada"}});
  auto plain = peer.ask({{"op", "ler"}, {"caminho", work_.string() + "/ficha.txt"}});
  // With protection off the same file crosses unmasked, and the answer flags it as sensitive
  // instead.
  EXPECT_EQ(plain["resultado"]["conteudo"], "Paciente Zuleica Brandt, CPF 529.982.247-25.");
  EXPECT_EQ(plain["resultado"]["documento_sensivel"], true);
  EXPECT_EQ(plain["resultado"]["ner_indisponivel"], false);
  auto open_picture = peer.ask({{"op", "ler"}, {"caminho", work_.string() + "/foto.png"}});
  EXPECT_EQ(open_picture["resultado"]["protecao_ativa"], false);
  // Contacts and dates alone are ordinary correspondence.
  std::ofstream(work_ / "agenda.txt") << "Reunião em 12/03/2024, falar com contato@exemplo.com.br.";
  auto ordinary = peer.ask({{"op", "ler"}, {"caminho", work_.string() + "/agenda.txt"}});
  EXPECT_EQ(ordinary["resultado"]["documento_sensivel"], false);
}

// A transcript the service got for a recording of a protected folder is
// masked here like the folder's text, with the same markers, so the minutes
// written from it get the names back.
TEST_F(ChannelTest, TextAboutAProtectedFileIsMaskedLikeItsFolder) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"Zuleica Brandt"}}});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  // A minimal 12-byte header is enough here: the request brings the transcript along, and the path
  // only tells which folder's protection applies.
  std::ofstream(work_ / "reuniao.wav", std::ios::binary) << std::string("RIFF\0\0\0\0WAVE", 12);
  const std::string heard = "Zuleica Brandt, CPF 529.982.247-25, aprova o orçamento.";
  auto masked = peer.ask(
      {{"op", "proteger_texto"}, {"caminho", work_.string() + "/reuniao.wav"}, {"texto", heard}});
  ASSERT_EQ(masked["ok"], true) << masked.dump();
  EXPECT_EQ(masked["resultado"]["texto"], "<NOME_1>, CPF <CPF_1>, aprova o orçamento.");
  EXPECT_EQ(masked["resultado"]["protegido"], true);
  // The marker came from the transcript's answer but is written to another file, so its value must
  // be kept for the folder and not for the single file.
  auto written = peer.ask({{"op", "escrever"},
                           {"caminho", work_.string() + "/ata.txt"},
                           {"conteudo", "Aprovado por <NOME_1>."}});
  ASSERT_EQ(written["ok"], true);
  EXPECT_EQ(files::read_file(work_ / "ata.txt").value(), "Aprovado por Zuleica Brandt.");

  call("POST", "/protecao/nivel", {{"pasta", work_.string()}, {"nivel", "desligada"}});
  auto open = peer.ask(
      {{"op", "proteger_texto"}, {"caminho", work_.string() + "/reuniao.wav"}, {"texto", heard}});
  // With protection off the text must come back unchanged, and the answer must say that it was not
  // protected.
  EXPECT_EQ(open["resultado"]["texto"], heard);
  EXPECT_EQ(open["resultado"]["protegido"], false);
  // only for files of the authorised folders
  auto outside =
      peer.ask({{"op", "proteger_texto"}, {"caminho", "/etc/hostname"}, {"texto", heard}});
  EXPECT_EQ(outside["ok"], false);
}

// Documents are read here and leave as masked text, whatever their format;
// their bytes stay on this machine.
TEST_F(ChannelTest, DocumentsAreReadHereAndLeaveMaskedInEveryFormat) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  struct Case {
    const char* file;
    std::vector<const char*> secrets;  // never in what leaves
    std::vector<const char*> marks;    // what stands in their place, and some text kept
  };
  // Pieces of the values instead of whole ones, so a name or address masked only in part is caught
  // as well.
  const std::vector<const char*> contract_secrets{"529.982.247-25", "Maria das Graças",
                                                  "graca.ferreira@exemplo", "João Pedro da Silva"};
  // The numbers are exact and the same for all four contract formats: a value seen again in the
  // folder must keep its marker. The contracts come first in the list, so theirs are the first
  // numbers handed out.
  const std::vector<const char*> contract_marks{"<NOME_1>", "<CPF_1>", "<EMAIL_1>",
                                                "Cláusula segunda"};
  const std::vector<const char*> opinion_secrets{"111.444.777-35", "Roberto Nascimento Barros"};
  // Only the start of each marker is checked, because its number depends on what the folder's
  // earlier files already used.
  const std::vector<const char*> opinion_marks{"<CPF_", "<NOME_", "Parecer jurídico"};
  std::vector<Case> cases{
      {"contrato.docx", contract_secrets, contract_marks},
      {"contrato.odt", contract_secrets, contract_marks},
      {"contrato.rtf", contract_secrets, contract_marks},
      {"contrato.pdf", contract_secrets, contract_marks},
      {"parecer.docx", opinion_secrets, opinion_marks},
      {"parecer.odt", opinion_secrets, opinion_marks},
      {"parecer.pdf", opinion_secrets, opinion_marks},
      {"orcamento.xlsx", {"Carlos Eduardo Menezes"}, {"<NOME_", "Tijolo cerâmico"}},
      {"orcamento.ods", {"Carlos Eduardo Menezes"}, {"<NOME_", "Tijolo cerâmico"}},
  };
  // A scanned page is read by the OCR program here, and masked the same way.
  if (process::find_in_path("tesseract")) {
    cases.push_back({"escaneado.pdf", {"529.982.247-25", "Maria das Graças"}, {"<CPF_", "<NOME_"}});
  }
  // The names are put in the glossary so that masking them does not depend on a name model; it has
  // to come before the first read.
  call("POST", "/protecao/glossario",
       {{"pasta", work_.string()},
        {"nomes",
         {"Maria das Graças Ferreira", "João Pedro da Silva", "Roberto Nascimento Barros",
          "Carlos Eduardo Menezes"}}});
  for (const auto& c : cases) {
    const char* name = c.file;
    fs::copy_file(fs::path(ZAVO_DOCUMENT_CORPUS) / name, work_ / name);
    auto read = peer.ask({{"op", "ler_documento"}, {"caminho", (work_ / name).string()}});
    // ASSERT stops at the first document that cannot be read, since the checks below need its
    // result.
    ASSERT_EQ(read["ok"], true) << name << ": " << read.dump();
    const json& r = read["resultado"];
    EXPECT_EQ(r["documento"], true) << name;
    EXPECT_EQ(r["protegido"], true) << name;
    const std::string text = r.value("texto", "");
    for (const char* secret : c.secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << name << " lets out " << secret << ":\n"
                                                      << text;
    }
    for (const char* mark : c.marks) {
      EXPECT_NE(text.find(mark), std::string::npos) << name << " lacks " << mark << ":\n" << text;
    }
  }
  // A part further on, by the reading's own continuation.
  auto sheet = peer.ask({{"op", "ler_documento"},
                         {"caminho", (work_ / "contrato.docx").string()},
                         {"selecao", {{"offset", 40}}}});
  // rfind with position 0 looks at the very start only, so this says that a reading from offset 40
  // does not begin with the document's opening words.
  EXPECT_EQ(sheet["resultado"]["texto"].get<std::string>().rfind("Contrato de", 0),
            std::string::npos);
  // A file that is no document says so, and a broken one why.
  std::ofstream(work_ / "nota.txt") << "texto simples";
  auto plain = peer.ask({{"op", "ler_documento"}, {"caminho", (work_ / "nota.txt").string()}});
  // A plain text file is no failure: the request succeeds and says that it is no document.
  EXPECT_EQ(plain["resultado"]["documento"], false);
  // Starts with the signature of a ZIP archive, the container of a .docx, and then breaks off, so
  // the error has to come from reading the archive and not from an unknown type.
  std::ofstream(work_ / "quebrado.docx", std::ios::binary) << std::string("PK\x03\x04quebrado", 12);
  auto broken =
      peer.ask({{"op", "ler_documento"}, {"caminho", (work_ / "quebrado.docx").string()}});
  EXPECT_EQ(broken["ok"], false) << broken.dump();
  EXPECT_NE(broken.value("erro", "").find("danificado"), std::string::npos) << broken.dump();
  // The file is good but the page is a word where a number belongs, so the selection itself is
  // refused with 400.
  auto bad = peer.ask({{"op", "ler_documento"},
                       {"caminho", (work_ / "contrato.docx").string()},
                       {"selecao", {{"pagina", "dois"}}}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["status"], 400);
}

// A piece of a large file is read alone, ends on a line break, and is masked
// like a whole file before it crosses.
TEST_F(ChannelTest, APieceOfALargeProtectedFileIsMaskedAndEndsOnALine) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"Zuleica Brandt"}}});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  {
    std::ofstream out(work_ / "grande.csv", std::ios::binary);
    // Over the 8 MiB a whole read accepts.
    for (int i = 0; i < 200000; ++i)
      out << "linha " << i << ";valor;" << std::string(40, 'x') << "\n";
    out << "Paciente Zuleica Brandt, CPF 529.982.247-25.\n";
  }
  const auto size = fs::file_size(work_ / "grande.csv");
  ASSERT_GT(size, std::uintmax_t{8} << 20);
  auto first = peer.ask({{"op", "ler_trecho"},
                         {"caminho", work_.string() + "/grande.csv"},
                         {"inicio", 0},
                         {"tamanho", 1000}});
  ASSERT_EQ(first["ok"], true) << first.dump();
  const auto& r = first["resultado"];
  EXPECT_EQ(r["texto"], true);
  EXPECT_EQ(r["tamanho_total"], size);
  EXPECT_LE(r["fim"].get<std::uint64_t>(), 1000U);
  EXPECT_EQ(r["conteudo"].get<std::string>().back(), '\n');
  // Holds because the piece starts at 0, is plain ASCII and has nothing to mask, so its length
  // equals its end in the file.
  EXPECT_EQ(r["conteudo"].get<std::string>().size(), r["fim"].get<std::uint64_t>());

  // Starts 100 bytes before the end, in the middle of a filler line, as the last line has only 45.
  // The size asked for goes past the end of the file and must be cut to what is there.
  auto last = peer.ask({{"op", "ler_trecho"},
                        {"caminho", work_.string() + "/grande.csv"},
                        {"inicio", size - 100},
                        {"tamanho", 4096}});
  ASSERT_EQ(last["ok"], true) << last.dump();
  const std::string tail = last["resultado"]["conteudo"].get<std::string>();
  EXPECT_NE(tail.find("Paciente <NOME_1>, CPF <CPF_1>."), std::string::npos) << tail;
  EXPECT_EQ(tail.find("Zuleica"), std::string::npos);
  EXPECT_EQ(last["resultado"]["protegido"], true);
  // The end is a position in the file, not in the masked text, whose length differs.
  EXPECT_EQ(last["resultado"]["fim"], size);
}

// Text in the users' other encodings crosses as UTF-8, so protection sees it,
// and is written back in the file's own encoding.
// A document is rendered here from content that holds placeholders: the
// names come back into the file, the service hears only its size and hash.
TEST_F(ChannelTest, DocumentsAreRenderedHereWithTheNamesProtectionKept) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"Zuleica Brandt"}}});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  std::ofstream(work_ / "ficha.txt") << "Paciente Zuleica Brandt.";
  // This read is what hands out <NOME_1>; without it the sheet below would name a marker with no
  // value.
  auto read = peer.ask({{"op", "ler"}, {"caminho", work_.string() + "/ficha.txt"}});
  ASSERT_EQ(read["resultado"]["conteudo"], "Paciente <NOME_1>.");

  // One marker that has a value and one that was never handed out, side by side in the same row.
  const json sheet = {{"tipo", "xlsx"},
                      {"operacao", "gerar"},
                      {"conteudo",
                       {{"data", json::array({json::array({"Paciente", "Outro"}),
                                              json::array({"<NOME_1>", "<NOME_9>"})})}}}};
  auto made = peer.ask({{"op", "gerar_documento"},
                        {"caminho", work_.string() + "/lista.xlsx"},
                        {"documento", sheet}});
  ASSERT_EQ(made["ok"], true) << made.dump();
  const std::string bytes = files::read_file(work_ / "lista.xlsx").value();
  // The hash and size are those of the finished file, with the name already put back, so they are
  // compared with the bytes on disk.
  EXPECT_EQ(made["resultado"]["sha256"], encoding::sha256_hex(bytes));
  EXPECT_EQ(made["resultado"]["tamanho"], bytes.size());
  EXPECT_EQ(made["resultado"]["chaves_sem_valor"], json({"<NOME_9>"}));
  auto text = peer.ask({{"op", "ler_documento"},
                        {"caminho", work_.string() + "/lista.xlsx"},
                        {"selecao", {{"inteiro", true}}}});
  // Read back through protection, the name leaves masked again; without it,
  // the file shows what it holds: the name, and the unknown key as it came.
  EXPECT_NE(text["resultado"]["texto"].get<std::string>().find("<NOME_1>"), std::string::npos);
  call("POST", "/protecao/nivel", {{"pasta", work_.string()}, {"nivel", "desligada"}});
  auto plain = peer.ask({{"op", "ler_documento"},
                         {"caminho", work_.string() + "/lista.xlsx"},
                         {"selecao", {{"inteiro", true}}}});
  const std::string held = plain["resultado"]["texto"];
  EXPECT_NE(held.find("Zuleica Brandt"), std::string::npos) << held;
  EXPECT_NE(held.find("<NOME_9>"), std::string::npos) << held;

  struct Refusal {
    json request;
    int status;
  };
  // In order: a type that does not fit the file's extension, a title that is a number, a target
  // outside the authorised folder, and a template that does not exist. Each must give its own
  // status.
  const std::vector<Refusal> refusals = {
      {{{"op", "gerar_documento"},
        {"caminho", work_.string() + "/a.docx"},
        {"documento", {{"tipo", "pdf"}, {"operacao", "gerar"}}}},
       400},
      {{{"op", "gerar_documento"},
        {"caminho", work_.string() + "/a.docx"},
        {"documento", {{"tipo", "docx"}, {"operacao", "gerar"}, {"conteudo", {{"title", 7}}}}}},
       422},
      {{{"op", "gerar_documento"}, {"caminho", other_.string() + "/a.xlsx"}, {"documento", sheet}},
       403},
      {{{"op", "gerar_documento"},
        {"caminho", work_.string() + "/a.docx"},
        {"documento",
         {{"tipo", "docx"},
          {"operacao", "preencher"},
          {"conteudo", json::object()},
          {"modelo", work_.string() + "/nenhum.docx"}}}},
       404},
  };
  for (const auto& r : refusals) {
    auto answer = peer.ask(r.request);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    EXPECT_EQ(answer["status"], r.status) << answer.dump();
  }
  // Three of the refused requests aimed at this file, so none of them may have left even an empty
  // one.
  EXPECT_FALSE(fs::exists(work_ / "a.docx"));
  EXPECT_FALSE(fs::exists(other_ / "a.xlsx"));
}

TEST_F(ChannelTest, TextInOtherEncodingsIsProtectedAndWrittenBackInItsEncoding) {
  TestPeer peer;
  authorise({work_.string()});
  call("POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"Zuleica Brandt"}}});
  call("POST", "/canal/configurar", {{"servidor", peer.url()}, {"token", "bom"}});
  ASSERT_TRUE(peer.wait_connections(1));
  const auto w = work_.string();
  // E3 is ã in windows-1252; followed by a plain "o" it is not valid UTF-8, so the file cannot
  // pass for UTF-8.
  std::ofstream(work_ / "ficha.txt", std::ios::binary)
      << "Paciente Zuleica Brandt, S\xE3o Paulo\r\n";
  // FF FE is the byte order mark of UTF-16LE; three letters of two bytes each follow, 8 bytes in
  // all.
  std::ofstream(work_ / "notas.txt", std::ios::binary)
      << std::string("\xFF\xFE\x4F\x00\x6C\x00\xE1\x00", 8);
  std::ofstream(work_ / "logo.png", std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\x00", 9);

  struct Read {
    const char* file;
    const char* coding;
    // A json value and not a string, because the picture has no text encoding and expects null.
    json text_encoding;
    const char* content;
  } reads[] = {
      {"ficha.txt", "utf8", "windows-1252", "Paciente <NOME_1>, São Paulo\r\n"},
      {"notas.txt", "utf8", "utf-16le", "Olá"},
      {"logo.png", "base64", nullptr, "iVBORw0KGgoA"},
  };
  for (const auto& r : reads) {
    auto answer = peer.ask({{"op", "ler"}, {"caminho", w + "/" + r.file}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const json& got = answer["resultado"];
    EXPECT_EQ(got["codificacao"], r.coding) << r.file;
    // A missing field reads as null here, so the picture passes whether the field is null or left
    // out.
    EXPECT_EQ(got.value("codificacao_texto", json()), r.text_encoding) << r.file;
    EXPECT_EQ(got["conteudo"], r.content) << r.file;
  }

  struct Write {
    const char* text;
    const char* encoding;
    std::string bytes;
    const char* written;
  } writes[] = {
      {"Resumo de <NOME_1> – São Paulo\r\n", "windows-1252",
       "Resumo de Zuleica Brandt \x96 S\xE3o Paulo\r\n", "windows-1252"},
      {"<NOME_1> → alta", "windows-1252", "\xEF\xBB\xBFZuleica Brandt → alta", "utf-8-bom"},
      {"Olá", "utf-16le", std::string("\xFF\xFE\x4F\x00\x6C\x00\xE1\x00", 8), "utf-16le"},
  };
  // All cases write the same file, so each also checks that the previous content is fully
  // replaced.
  for (const auto& c : writes) {
    auto answer = peer.ask({{"op", "escrever"},
                            {"caminho", w + "/saida.txt"},
                            {"conteudo", c.text},
                            {"codificacao_texto", c.encoding}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["resultado"]["codificacao_gravada"], c.written) << c.text;
    EXPECT_EQ(files::read_file(work_ / "saida.txt").value(), c.bytes) << c.text;
  }
  auto unknown = peer.ask({{"op", "escrever"},
                           {"caminho", w + "/saida.txt"},
                           {"conteudo", "x"},
                           {"codificacao_texto", "ebcdic"}});
  EXPECT_EQ(unknown["status"], 400);
  // The unknown encoding must be refused before the file is touched, so it still holds the bytes
  // of the last accepted write, writes[2].
  EXPECT_EQ(files::read_file(work_ / "saida.txt").value(), writes[2].bytes);
}

}  // namespace
}  // namespace zavo::worker::testing
