/*
 * Checks the worker's HTTP routes from the outside: tests send requests with the fixture's call()
 * and look at the status, headers, JSON body and, where files are involved, the disk. Folder
 * routes answer 403 until authorise() has set the folder list, so tests that need work_ to be
 * reachable call it first. The model download tests run a second server of their own, either a
 * small Router or HeldDownload, which stops halfway so that progress can be read. The worker runs
 * inside the test process as app_, so a test that changes PATH changes it for the worker too, and
 * puts the old value back before checking the answers.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "fixture.hpp"
#include "zavo/files.hpp"
#include "zavo/json_http.hpp"
#include "zavo/router.hpp"

namespace zavo::worker::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  // Streaming a std::string writes its full length, embedded NUL bytes included, and binary mode
  // leaves line ends alone. The temporary stream closes at the end of the statement, so the data
  // is in the file before the next request looks for it.
  std::ofstream(path, std::ios::binary) << data;
}

class RoutesTest : public WorkerFixture {};

TEST_F(RoutesTest, CorsOnlyForTheInterfaceOrigins) {
  // The whole origin has to match, port included: localhost:1420 is answered, localhost:1421 gets
  // 403. A request with no Origin passes but gets no CORS header, and the literal text "null"
  // counts as a foreign origin.
  struct Case {
    http::Headers headers;
    int status;
    std::string allow_origin;
  } cases[] = {
      {{{"Origin", "zavo://app"}}, 200, "zavo://app"},
      {{{"Origin", "http://localhost:1420"}}, 200, "http://localhost:1420"},
      {{}, 200, ""},
      {{{"Origin", "https://site.example"}}, 403, ""},
      {{{"Origin", "http://localhost:1421"}}, 403, ""},
      {{{"Origin", "null"}}, 403, ""},
  };
  for (const auto& c : cases) {
    auto answer = call("GET", "/canal/estado", nullptr, c.headers);
    EXPECT_EQ(answer.status, c.status) << answer.raw;
    auto it = answer.headers.find("Access-Control-Allow-Origin");
    // A missing header is read as an empty string, so an empty allow_origin in the table means
    // that the header should be absent.
    EXPECT_EQ(it == answer.headers.end() ? "" : it->second, c.allow_origin);
  }
  // The preflight names a POST route but is sent as OPTIONS without a body, and has to be answered
  // with 204 before a browser would send the real request.
  auto preflight = call("OPTIONS", "/protecao/proteger", nullptr,
                        {{"Origin", "zavo://app"},
                         {"Access-Control-Request-Method", "POST"},
                         {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Origin"], "zavo://app");
  EXPECT_NE(preflight.headers["Access-Control-Allow-Methods"].find("POST"), std::string::npos);
  EXPECT_EQ(preflight.headers["Access-Control-Allow-Headers"], "content-type");
  auto foreign =
      call("OPTIONS", "/protecao/proteger", nullptr, {{"Origin", "https://site.example"}});
  EXPECT_EQ(foreign.status, 403);
  // count() looks without inserting, while operator[] as used above would add the missing key.
  EXPECT_EQ(foreign.headers.count("Access-Control-Allow-Origin"), 0u);
}

TEST_F(RoutesTest, RefusesForeignHostHeaders) {
  for (const std::string& host :
       std::vector<std::string>{"evil.example:" + std::to_string(port_), "127.0.0.1:1", "127.0.0.1",
                                "rebind.127.0.0.1.nip.io:" + std::to_string(port_)}) {
    auto answer = call("GET", "/canal/estado", nullptr, {{"Host", host}});
    EXPECT_EQ(answer.status, 403) << host;
    EXPECT_EQ(answer.body["detail"], "Host não permitido.");
  }
  EXPECT_EQ(call("GET", "/canal/estado", nullptr, {{"Host", "localhost:" + std::to_string(port_)}})
                .status,
            200);
}

TEST_F(RoutesTest, BadInputGetsClearErrors) {
  // With the folder authorised, a 400 below comes from the malformed input and not from a refused
  // folder, which would give 403.
  authorise({work_.string()});
  struct Case {
    std::string method, path;
    json body;
    int status;
  } cases[] = {
      {"POST", "/protecao/proteger", "{broken", 400},
      {"POST", "/protecao/proteger", "[]", 400},
      {"POST", "/protecao/proteger", json{{"pasta", work_.string()}}, 400},
      {"POST", "/protecao/proteger", json{{"pasta", 7}, {"texto", "x"}}, 400},
      {"POST", "/protecao/nivel", json{{"pasta", work_.string()}, {"nivel", "maximo"}}, 400},
      {"POST", "/protecao/geral", json{{"ativa", "sim"}}, 400},
      {"POST", "/canal/pastas", json{{"pastas", "nao-lista"}}, 400},
      {"POST", "/canal/pastas", json{{"pastas", {1, 2}}}, 400},
      {"POST", "/canal/configurar", json{{"servidor", "ftp://x"}, {"token", "t"}}, 400},
      {"GET", "/local/fs/list", nullptr, 400},
      {"GET", "/nao/existe", nullptr, 404},
      {"DELETE", "/terminal/sessions/nenhuma", nullptr, 404},
  };
  for (const auto& c : cases) {
    auto answer = call(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body.dump();
    // Must stop the test here if it fails: value() on the next line throws when the JSON is not an
    // object.
    ASSERT_TRUE(answer.body.is_object()) << answer.raw;
    EXPECT_FALSE(answer.body.value("detail", "").empty()) << answer.raw;
  }
  // Still alive and answering.
  EXPECT_EQ(call("GET", "/canal/estado").status, 200);
}

TEST_F(RoutesTest, ListsMakesFoldersPreviewsAndServesRawFiles) {
  authorise({work_.string()});
  write(work_ / "b.txt", "olá mundo");
  // The length is given because the data ends in two NUL bytes, which a plain C string constructor
  // would drop: 8 signature bytes plus 2 make 10.
  write(work_ / "a.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  fs::create_directories(work_ / "z-pasta");

  auto list = call("GET", "/local/fs/list?path=" + enc(work_.string()));
  ASSERT_EQ(list.status, 200) << list.raw;
  auto entries = list.body["entries"];
  // The files were written as b.txt, then a.png, then the folder, so the order checked here comes
  // from the listing: folders first, then files by name.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["name"], "z-pasta");
  EXPECT_EQ(entries[0]["type"], "dir");
  EXPECT_EQ(entries[1]["name"], "a.png");
  EXPECT_EQ(entries[2]["path"], (work_ / "b.txt").string());
  EXPECT_EQ(entries[2]["type"], "file");
  // Sizes are in bytes, not characters: "olá mundo" has 9 characters, but "á" takes two bytes in
  // UTF-8, which makes 10.
  EXPECT_EQ(entries[2]["size"], 10);

  // Names that need escaping or are not valid UTF-8 still give valid JSON,
  // and a link to a folder lists as a folder.
  const fs::path odd = work_ / "odd";
  fs::create_directories(odd);
  write(odd / "aspas \"e\" barra \\ tab\t.txt", "x");
  write(odd / std::string("lat\xe9in1.txt"), "xy");
  fs::create_directory_symlink(work_ / "z-pasta", odd / "atalho");
  auto odd_list = call("GET", "/local/fs/list?path=" + enc(odd.string()));
  ASSERT_EQ(odd_list.status, 200) << odd_list.raw;
  auto odd_entries = odd_list.body["entries"];
  ASSERT_EQ(odd_entries.size(), 3u);
  EXPECT_EQ(odd_entries[0]["name"], "atalho");
  EXPECT_EQ(odd_entries[0]["type"], "dir");
  EXPECT_EQ(odd_entries[1]["name"], "aspas \"e\" barra \\ tab\t.txt");
  EXPECT_EQ(odd_entries[1]["path"], (odd / "aspas \"e\" barra \\ tab\t.txt").string());
  // The lone byte E9 is not valid UTF-8, so the listing shows U+FFFD (EF BF BD) in its place. The
  // name in the answer therefore differs from the one on disk, while the size is still that of the
  // real file.
  EXPECT_EQ(odd_entries[2]["name"], "lat\xef\xbf\xbdin1.txt");
  EXPECT_EQ(odd_entries[2]["size"], 2);
  fs::remove_all(odd);

  auto mkdir = call("POST", "/local/fs/mkdir",
                    {{"name", "Nova Pasta"}, {"parent", work_.string()}, {"raiz", work_.string()}});
  ASSERT_EQ(mkdir.status, 200) << mkdir.raw;
  EXPECT_EQ(mkdir.body["path"], (work_ / "Nova Pasta").string());
  EXPECT_TRUE(fs::is_directory(work_ / "Nova Pasta"));
  // Repeats the same folder without "raiz", which shows that the field is optional and that an
  // existing folder is reported with 409 instead of being accepted silently.
  EXPECT_EQ(
      call("POST", "/local/fs/mkdir", {{"name", "Nova Pasta"}, {"parent", work_.string()}}).status,
      409);

  auto text = call("GET", "/local/fs/preview?path=" + enc((work_ / "b.txt").string()));
  EXPECT_EQ(text.body["type"], "text");
  EXPECT_EQ(text.body["content"], "olá mundo");
  auto binary = call("GET", "/local/fs/preview?path=" + enc((work_ / "a.png").string()));
  EXPECT_EQ(binary.body["type"], "binary");

  auto raw = call("GET", "/local/fs/raw?path=" + enc((work_ / "a.png").string()));
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.headers["Content-Type"], "image/png");
  // Compared with an explicit length again, so that the trailing NUL bytes count too.
  EXPECT_EQ(raw.raw, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  // A missing file inside an authorised folder gives 404; the 403 of the other tests is kept for
  // paths outside the list.
  EXPECT_EQ(call("GET", "/local/fs/raw?path=" + enc((work_ / "falta.txt").string())).status, 404);
}

TEST_F(RoutesTest, PreviewIsBoundedAndNeverCutsACharacter) {
  authorise({work_.string()});
  std::string big;
  while (big.size() < std::size_t{600} * 1024) big += "ção ";
  // The repeated piece is 6 bytes long, since "ç" and "ã" take two each, so the loop stops at
  // exactly 614400 bytes, above the 524288 allowed for a preview.
  write(work_ / "grande.txt", big);
  auto answer = call("GET", "/local/fs/preview?path=" + enc((work_ / "grande.txt").string()));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["type"], "text");
  EXPECT_TRUE(answer.body["truncado"].get<bool>());
  auto content = answer.body["content"].get<std::string>();
  EXPECT_LE(content.size(), 512u * 1024);
  // Compares the first content.size() bytes, so the preview may end a little before the limit to
  // keep a character whole, but must be an exact prefix: a replacement character put in at the cut
  // would fail.
  EXPECT_EQ(big.compare(0, content.size(), content), 0);
}

TEST_F(RoutesTest, PathEscapesAreRefusedAndTouchNothing) {
  authorise({work_.string()});
  write(other_ / "segredo.txt", "não leia");
  // A link that itself lies inside the authorised folder but leads out of it, so comparing path
  // text alone would let it through.
  fs::create_symlink(other_, work_ / "atalho");
  // The folder really exists, so its refusal cannot be put down to a missing path.
  fs::create_directories(root_ / "trabalho-irmao");
  std::string w = work_.string();
  // Covers parent steps, links, backslashes, an embedded NUL, an overlong name, a relative path
  // and plain outside folders. The NUL case gives its length, 14, or the string would end after
  // the first slash.
  std::string escapes[] = {
      w + "/../outra",
      w + "/../outra/segredo.txt",
      w + "/atalho",
      w + "/atalho/segredo.txt",
      w + "\\..\\outra\\segredo.txt",
      w + "/..\\outra",
      w + std::string("/\0/../../outra", 14),
      w + "/" + std::string(300, 'a'),
      "trabalho/../outra",
      root_.string() + "/trabalho-irmao",
      "/",
      other_.string(),
  };
  for (const auto& path : escapes) {
    SCOPED_TRACE(path);
    // The same path goes to listing, reading, creating, terminal and protection routes, since one
    // route that skipped the folder check would be enough to get out.
    EXPECT_EQ(call("GET", "/local/fs/list?path=" + enc(path)).status, 403);
    EXPECT_EQ(call("GET", "/local/fs/preview?path=" + enc(path)).status, 403);
    EXPECT_EQ(call("GET", "/local/fs/raw?path=" + enc(path)).status, 403);
    EXPECT_EQ(call("POST", "/local/fs/mkdir", {{"name", "criada"}, {"parent", path}}).status, 403);
    EXPECT_EQ(call("POST", "/terminal/sessions", {{"cwd", path}}).status, 403);
    EXPECT_EQ(call("POST", "/local/terminal/abrir", {{"path", path}}).status, 403);
    EXPECT_EQ(call("GET", "/protecao/estado?pasta=" + enc(path)).status, 403);
    EXPECT_EQ(call("POST", "/protecao/proteger", {{"pasta", path}, {"texto", "CPF 529.982.247-25"}})
                  .status,
              403);
  }
  // Here the parent is allowed and the name is at fault, so the answer is 400 and not 403. A name
  // must be a single path component: separators of either kind, "..", a NUL and 300 characters are
  // turned down.
  for (const std::string& name : std::vector<std::string>{
           "../fora", "..", "a/b", "a\\b", std::string("a\0b", 3), std::string(300, 'x')}) {
    // Prints the length, because some of these names hold a NUL or are too long to read.
    EXPECT_EQ(call("POST", "/local/fs/mkdir", {{"name", name}, {"parent", w}}).status, 400)
        << name.size();
  }
  // A parent outside the channel root given as raiz is refused too.
  fs::create_directories(work_ / "sub");
  // "raiz" narrows what is allowed: the parent w is on the authorised list, yet it lies above the
  // given root w/sub and is refused.
  EXPECT_EQ(call("POST", "/local/fs/mkdir",
                 {{"name", "x"}, {"parent", w}, {"raiz", (work_ / "sub").string()}})
                .status,
            403);
  int outside = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(other_)) ++outside;
  // The one entry is segredo.txt, written at the start. A second would mean that a mkdir above had
  // reached the folder through ".." or the link.
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(fs::exists(root_ / "fora"));
  EXPECT_FALSE(fs::exists(work_ / "x"));
  EXPECT_FALSE(fs::exists(root_ / "trabalho-irmao" / "criada"));
}

TEST_F(RoutesTest, NothingIsAuthorisedBeforeTheFolderList) {
  EXPECT_EQ(call("GET", "/local/fs/list?path=" + enc(work_.string())).status, 403);
  authorise({work_.string()});
  EXPECT_EQ(call("GET", "/local/fs/list?path=" + enc(work_.string())).status, 200);
  // Each call replaces the list instead of adding to it, so an empty one withdraws the access
  // granted before.
  authorise({});
  EXPECT_EQ(call("GET", "/local/fs/list?path=" + enc(work_.string())).status, 403);
}

TEST_F(RoutesTest, ProtectionSettingsPerFolder) {
  authorise({work_.string()});
  auto folder = enc(work_.string());
  auto state = call("GET", "/protecao/estado?pasta=" + folder);
  ASSERT_EQ(state.status, 200) << state.raw;
  EXPECT_EQ(state.body["chave_ativa"], true);
  EXPECT_EQ(state.body["nivel"], "padrao");
  EXPECT_EQ(state.body["niveis"], json({"desligada", "padrao", "rigoroso"}));

  EXPECT_EQ(
      call("POST", "/protecao/nivel", {{"pasta", work_.string()}, {"nivel", "rigoroso"}}).status,
      200);
  EXPECT_EQ(call("GET", "/protecao/estado?pasta=" + folder).body["nivel"], "rigoroso");

  // Names are trimmed, empty ones dropped and repeats removed in order of first appearance. The
  // first entry becomes equal to the third only after trimming, so four entries end as two.
  auto saved = call("POST", "/protecao/glossario",
                    {{"pasta", work_.string()},
                     {"nomes", {"  Zuleica Brandt ", "", "Zuleica Brandt", "Tio Juca"}}});
  EXPECT_EQ(saved.body["nomes"], json({"Zuleica Brandt", "Tio Juca"}));
  EXPECT_EQ(call("GET", "/protecao/glossario?pasta=" + folder).body["nomes"],
            json({"Zuleica Brandt", "Tio Juca"}));

  // The same request is sent again after each change of settings, so a different answer can only
  // come from the setting.
  auto protect = [&] {
    return call("POST", "/protecao/proteger",
                {{"pasta", work_.string()}, {"texto", "Fale com Zuleica Brandt."}});
  };
  EXPECT_EQ(protect().body["texto"], "Fale com <NOME_1>.");
  EXPECT_EQ(call("POST", "/protecao/geral", {{"ativa", false}}).status, 200);
  EXPECT_EQ(call("GET", "/protecao/estado?pasta=" + folder).body["chave_ativa"], false);
  EXPECT_EQ(protect().status, 404);
  // The general switch goes back on before the folder's level is set to "desligada", so that the
  // second 404 is due to the level alone.
  call("POST", "/protecao/geral", {{"ativa", true}});
  call("POST", "/protecao/nivel", {{"pasta", work_.string()}, {"nivel", "desligada"}});
  EXPECT_EQ(protect().status, 404);

  // Settings and maps are stored owner-only.
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "dados" / "config.json").c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions to compare.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RoutesTest, NameModelDownloadsFromTheLinkedServiceAndIsVerified) {
  auto model = files::read_file(ZAVO_NAME_MODEL_FILE).value();
  std::string served = model;
  http::Router cloud;
  // The handler captures served by reference, so assigning to it between requests changes what the
  // next download receives.
  cloud.add("GET", "/api/protecao/modelo-nomes", [&](const http::Request&) {
    http::Response r;
    r.body = served;
    return r;
  });
  cloud.add("GET", "/api/worker/canal",
            [](const http::Request&) -> http::Reply { throw http::HttpError(401, "no"); });
  // Declared after cloud, which its handler refers to, so it is destroyed before it.
  http::Server fake({}, [&](const http::Request& r) { return cloud.dispatch(r); });
  fake.start();

  auto info = call("GET", "/protecao/modelo");
  EXPECT_EQ(info.body["disponivel"], false);
  EXPECT_GE(info.body["tamanho_aproximado_mb"].get<double>(), 1.0);
  // No server is configured yet, so this must fail with an explanation in "erro" rather than try a
  // download.
  auto unlinked = call("POST", "/protecao/modelo/baixar");
  EXPECT_EQ(unlinked.body["disponivel"], false);
  EXPECT_NE(unlinked.body["erro"].get<std::string>().find("não está ligado"), std::string::npos);

  ASSERT_EQ(call("POST", "/canal/configurar",
                 {{"servidor", "http://127.0.0.1:" + std::to_string(fake.port())}, {"token", "t"}})
                .status,
            200);
  // The extra line leaves the transfer itself complete, so only the digest check can turn it down,
  // and the error has to name SHA-256.
  served = model + "P Tampered\n";
  auto tampered = call("POST", "/protecao/modelo/baixar");
  EXPECT_EQ(tampered.body["disponivel"], false);
  EXPECT_NE(tampered.body["erro"].get<std::string>().find("SHA-256"), std::string::npos);
  // Asks again separately, to see that the refused file was not put in use despite the error.
  EXPECT_EQ(call("GET", "/protecao/modelo").body["disponivel"], false);

  served = model;
  auto ok = call("POST", "/protecao/modelo/baixar");
  EXPECT_EQ(ok.body["disponivel"], true) << ok.raw;
  EXPECT_EQ(call("GET", "/protecao/modelo").body["disponivel"], true);

  authorise({work_.string()});
  // No glossary is saved in this test, so the name masked here does not come from one.
  auto named = call("POST", "/protecao/proteger",
                    {{"pasta", work_.string()}, {"texto", "Ligue para Maria Silva."}});
  EXPECT_EQ(named.body["texto"], "Ligue para <NOME_1>.");
  fake.stop();
}

// Serves one file over plain HTTP/1.1 with its length announced, holding it
// half-sent until released, then sending the rest or cutting the connection.
class HeldDownload {
 public:
  // The address is left with port 0, so the system picks a free port and getsockname() reads it
  // back. Listening starts here, before a thread runs, so a client that connects early waits in
  // the queue.
  HeldDownload() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Releasing first wakes a thread that is holding a half-sent file, so the join need not wait for
  // its time-out. The listener is closed last because the thread uses it.
  ~HeldDownload() {
    release();
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  // Not copyable: the running thread holds this object's address, and the destructor closes the
  // socket.
  HeldDownload(const HeldDownload&) = delete;
  HeldDownload& operator=(const HeldDownload&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/modelo"; }

  // Answers one connection per call. The previous thread is joined first, and released_ is cleared
  // before the new one starts; left true from the last case, it would let the whole file through
  // without a pause.
  void serve(std::string body, bool cut) {
    if (thread_.joinable()) thread_.join();
    released_ = false;
    thread_ = std::thread([this, body = std::move(body), cut] {
      pollfd waiting{listener_, POLLIN, 0};
      // Gives up after 10 seconds without a client, so that a later join cannot hang on accept().
      if (::poll(&waiting, 1, 10000) != 1) return;
      int client = ::accept(listener_, nullptr, nullptr);
      std::string request;
      char buffer[4096];
      // One read may bring only part of the request, so it reads on to the blank line that ends
      // the headers, with a bound on the size.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        auto n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // The full length is announced even when the transfer will be cut, which lets the client
      // tell a broken download from a short file.
      auto head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n";
      // The half is rounded down: of 101 bytes, 50 go now and 51 after the release. The test
      // computes the expected progress with the same division.
      send_all(client, head + body.substr(0, body.size() / 2));
      {
        std::unique_lock lock(mutex_);
        // The predicate makes a release() that came before the wait count as well. After 10
        // seconds it goes on without one.
        released_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      }
      if (!cut) send_all(client, body.substr(body.size() / 2));
      ::close(client);
    });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_changed_.notify_all();
  }

 private:
  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise SIGPIPE would
      // end the whole test process. send() may take only part of the data, hence the loop.
      auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  // Guarded by mutex_ while the thread runs.
  bool released_ = false;
};

TEST_F(RoutesTest, NameModelDownloadShowsProgressAndInstallsOnlyAWholeVerifiedFile) {
  const auto model = files::read_file(ZAVO_NAME_MODEL_FILE).value();
  auto corrupted = model;
  // Flips one bit and keeps the length, so the progress figures match a good download and only the
  // digest differs.
  corrupted[corrupted.size() - 2] ^= 1;
  HeldDownload server;
  // The address the operator's configuration names, read at start.
  const auto data_dir = root_ / "dados";
  files::write_atomic(data_dir / "config.json", json{{"modelo_url", server.url()}}.dump());
  // The old worker goes down first, since the new one takes over its port and data folder.
  app_->shutdown();
  app_ = std::make_unique<WorkerApp>(AppOptions{port_, data_dir, token_});

  // The whole file comes last: once it is installed, the folder would no longer be free of model
  // files as the refused cases expect. The body is a reference, so model and corrupted must
  // outlive the table.
  struct Case {
    const char* name;
    const std::string& body;
    bool cut;
    bool installed;
    const char* error_part;
  } cases[] = {
      {"cut midway", model, true, false, "interrompido"},
      {"corrupted", corrupted, false, false, "SHA-256"},
      {"whole", model, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve(c.body, c.cut);
    // The POST answers only when the download has ended, so it runs on another thread while this
    // one asks for progress.
    auto answer =
        std::async(std::launch::async, [this] { return call("POST", "/protecao/modelo/baixar"); });
    json progress;
    // Waits up to 10 seconds (1000 times 10 ms) for exactly half the bytes to arrive. If they do
    // not, the loop just ends and the checks below report the last answer seen.
    for (int i = 0; i < 1000; ++i) {
      progress = call("GET", "/protecao/modelo").body;
      if (progress.value("baixando", false) && progress.value("recebidos", 0u) == c.body.size() / 2)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(progress["baixando"], true) << progress;
    EXPECT_EQ(progress["recebidos"], c.body.size() / 2) << progress;
    EXPECT_EQ(progress["total"], c.body.size()) << progress;
    EXPECT_EQ(progress["disponivel"], false);
    server.release();

    auto done = answer.get();
    EXPECT_EQ(done.body["disponivel"], c.installed) << done.raw;
    if (!c.installed) {
      EXPECT_NE(done.body["erro"].get<std::string>().find(c.error_part), std::string::npos)
          << done.raw;
    }
    auto after = call("GET", "/protecao/modelo").body;
    EXPECT_EQ(after["disponivel"], c.installed);
    EXPECT_EQ(after["baixando"], false);
    // The counter returns to zero after success as well as after failure.
    EXPECT_EQ(after["recebidos"], 0);
    // Nothing of a refused download stays behind, not even a temporary file.
    std::vector<std::string> model_files;
    for (const auto& entry : fs::directory_iterator(data_dir)) {
      auto name = entry.path().filename().string();
      if (name.find("modelo") != std::string::npos) model_files.push_back(name);
    }
    EXPECT_EQ(model_files, c.installed ? std::vector<std::string>{"modelo-nomes.txt"}
                                       : std::vector<std::string>{});
  }
}

TEST_F(RoutesTest, DependenciesReportWorkingBinariesAndInstallingWhatIsPresentSaysInstalled) {
  auto bin = root_ / "bin";
  fs::create_directories(bin);
  write(bin / "tesseract", "#!/bin/sh\necho 'tesseract 5.3.0'\n");
  fs::permissions(bin / "tesseract", fs::perms::owner_all);
  // Copied into a string before setenv() runs, since the pointer from getenv() may no longer be
  // valid afterwards.
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  auto status = call("GET", "/dependencies/status");
  auto install = call("POST", "/dependencies/tesseract/install");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(status.body["tesseract"], true);
  // Whether Python is there depends on the machine, so only the type is checked.
  EXPECT_TRUE(status.body["python"].is_boolean());
  // nothing is run, and the answer tells the interface that reading works
  EXPECT_EQ(install.body["acao"], "instalado");
}

TEST_F(RoutesTest, DependenciesInstallExplainsWhenItCannot) {
  // PATH is replaced by this empty folder, not extended, so a tesseract installed on the machine
  // is not found through it.
  auto bin = root_ / "bin-vazio";
  fs::create_directories(bin);
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", bin.c_str(), 1);
  auto status = call("GET", "/dependencies/status");
  auto install = call("POST", "/dependencies/tesseract/install");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(status.body["tesseract"], false);
  EXPECT_NE(install.body["acao"], "instalado");
  // Which action is offered is left open; it must only be neither "installed" nor "none", and come
  // with an explanation.
  EXPECT_NE(install.body["acao"], "nenhuma");
  EXPECT_FALSE(install.body.value("detail", "").empty());
}

TEST_F(RoutesTest, OpensASystemTerminalInTheFolder) {
  authorise({work_.string()});
  auto bin = root_ / "bin";
  auto marker = root_ / "abriu.txt";
  write(bin / "x-terminal-emulator", "#!/bin/sh\npwd > '" + marker.string() + "'\n");
  fs::permissions(bin / "x-terminal-emulator", fs::perms::owner_all);
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
  auto answer = call("POST", "/local/terminal/abrir", {{"path", work_.string()}});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(answer.status, 200) << answer.raw;
  // The answer may come before the started program has run, so this waits up to 5 seconds (250
  // times 20 ms) for its file.
  for (int i = 0; i < 250 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto where = files::read_file(marker);
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(*where, work_.string() + "\n");
}

}  // namespace
}  // namespace zavo::worker::testing
