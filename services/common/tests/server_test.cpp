/*
 * Runs the HTTP server end to end over loopback: a fixture registers small routes, starts the
 * server, and the tests talk to it through the library's own clients or through raw sockets when
 * the bytes on the wire matter. Route handlers run on the server's side and report back through
 * the fixture's fields, which are atomics or guarded by a mutex, so a test polls or waits instead
 * of assuming timing. Routes and options must be in place before the server starts, and a test
 * that wants a long stream sets its flag before asking for it. The last test builds its own server
 * to tell client errors apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raw_socket.hpp"
#include "zavo/client.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"
#include "zavo/router.hpp"
#include "zavo/server.hpp"

using namespace zavo::http;
using nlohmann::json;

namespace {

// Polls every 10 ms until the predicate holds or the limit passes, for state that a server thread
// changes at its own pace. The predicate runs many times, so it must have no side effects and take
// any lock it needs itself.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline: a condition that came true during the final sleep still
  // counts.
  return predicate();
}

// 32 << 20 is 33,554,432 bytes. The route registration and the test's over-the-limit case both use
// it, so they move together.
constexpr std::size_t kBigRouteLimit = std::size_t{32} << 20;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zavo::log::set_enabled(false);
    // Returns what the router and server made of the request, so one reply shows path decoding,
    // query decoding, header lookup and the peer address.
    router_.add("GET", "/echo/{id}", [](const Request& r) {
      return json_response({{"id", r.params.at("id")},
                            {"q", r.query_value("q").value_or("")},
                            {"x", r.header("x-custom")},
                            {"peer", r.peer_address}});
    });
    // Registered after the pattern it also fits: the literal path still wins.
    router_.add("GET", "/echo/literal", [](const Request&) {
      return json_response({{"literal", true}});
    });
    // Both helpers report bad input by throwing, so the handler has no error path of its own; the
    // 400 answers expected in ErrorsAreJsonDetails come from there.
    router_.add("POST", "/body", [](const Request& r) {
      auto body = parse_json_object(r);
      return json_response({{"got", require_string(body, "name")}});
    });
    // The explicit Reply return type is needed: a lambda that does nothing but throw would
    // otherwise deduce void.
    router_.add("GET", "/fail",
                [](const Request&) -> Reply { throw HttpError(403, "Proibido aqui."); });
    // An exception that is no HttpError, expected to reach the client as a 500 with a general
    // message.
    router_.add("GET", "/crash", [](const Request&) -> Reply { throw std::runtime_error("boom"); });
    router_.add("GET", "/stream", [this](const Request&) {
      StreamResponse stream;
      stream.headers["Content-Type"] = "text/event-stream";
      stream.produce = [this](StreamWriter& writer) {
        // Three events written separately; StreamsChunkedBody checks on the raw wire that the
        // first one travels as a chunk of its own.
        for (int i = 0; i < 3; ++i) writer.write("data: " + std::to_string(i) + "\n\n");
        // Read after the third event, so a test must set the flag before it sends the request.
        if (!hold_stream_) return;
        // Keeps producing until the client goes away (bounded for safety).
        for (int i = 0; i < 2000; ++i) {
          // Either sign is enough: the writer already knows the client left, or the write fails.
          // With 2000 rounds of 5 ms the loop lasts at least 10 seconds, longer than the 5 seconds
          // eventually() waits by default.
          if (writer.client_gone() || !writer.write(": ping\n\n")) {
            producer_saw_gone_ = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      };
      return stream;
    });
    router_.add("GET", "/ws", [this](const Request&) {
      WebSocketHandlers handlers;
      // Keeps a shared reference so that the test can push messages or see that the session began;
      // the lock is needed because the test thread reads the same pointer.
      handlers.on_open = [this](std::shared_ptr<WebSocketConnection> connection) {
        std::lock_guard lock(mutex_);
        server_side_ = std::move(connection);
      };
      // Relies on on_open having stored the connection first, since server_side_ is used without a
      // null check. The word "bye" lets a client make the server start the close.
      handlers.on_message = [this](std::string_view message) {
        std::lock_guard lock(mutex_);
        if (message == "bye") {
          server_side_->close();
        } else {
          server_side_->send_text("echo:" + std::string(message));
        }
      };
      // An atomic instead of the mutex: on_message calls close() with mutex_ held, so taking the
      // lock here could deadlock if the close were reported on the same thread.
      handlers.on_close = [this] { server_closed_ = true; };
      return WebSocketUpgrade{handlers};
    });
    router_.add("POST", "/big", [](const Request& r) {
      return json_response({{"bytes", r.body.size()}});
    });
    router_.allow_body("POST", "/big", kBigRouteLimit);
    ServerOptions options;
    // The default for routes without their own limit. It is small so that 2000 spaces, or one
    // chunk of 0x800 = 2048 bytes, already go over it.
    options.max_body_bytes = 1024;
    // Lets the router's per-route limits, such as the one for /big, override the default before
    // the body has been read.
    options.body_limit = [this](std::string_view method, std::string_view path) {
      return router_.body_limit(method, path);
    };
    // A refused body never reaches a handler, so headers a handler would add must come from here.
    // It receives the request head and echoes its Origin, which the 413 cases compare.
    options.decorate_refusal = [](const Request& head, Headers& headers) {
      headers["Access-Control-Allow-Origin"] = head.header("Origin");
    };
    server_ =
        std::make_unique<Server>(options, [this](const Request& r) { return router_.dispatch(r); });
    // Comes after the last route is added, since requests may be dispatched from here on; the base
    // address is built afterwards from the port the running server reports.
    server_->start();
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }

  // Must happen before the fixture is destroyed: the handlers capture this, and the mutex and
  // flags, declared after server_, would be destroyed before it.
  void TearDown() override { server_->stop(); }

  Router router_;
  std::unique_ptr<Server> server_;
  std::string base_;
  std::mutex mutex_;
  // Null until a WebSocket session opens; guarded by mutex_.
  std::shared_ptr<WebSocketConnection> server_side_;
  std::atomic<bool> server_closed_{false};
  std::atomic<bool> hold_stream_{false};
  std::atomic<bool> producer_saw_gone_{false};
};

TEST_F(ServerTest, RoutesWithDecodedParamsQueryAndCaseInsensitiveHeaders) {
  // In the path %20 is a space; in the query + is a space too, %2F a slash and %C3%AA the two
  // UTF-8 bytes of ê. The header goes out in capitals while the handler asks for it in lower case.
  auto r = request("GET", base_ + "/echo/a%20b?q=um+dois%2Ftr%C3%AAs", {{"X-CUSTOM", "valor"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  auto body = json::parse(r.body);
  EXPECT_EQ(body["id"], "a b");
  EXPECT_EQ(body["q"], "um dois/três");
  EXPECT_EQ(body["x"], "valor");
  EXPECT_EQ(body["peer"], "127.0.0.1");
  EXPECT_EQ(json::parse(request("GET", base_ + "/echo/literal").body)["literal"], true);
  EXPECT_EQ(json::parse(request("GET", base_ + "/echo/other").body)["id"], "other");
}

// Sends one faulty request per row and looks for a fragment of the message in "detail". A trailing
// slash makes another path (404), while a known path with the wrong method gives 405.
TEST_F(ServerTest, ErrorsAreJsonDetails) {
  struct Case {
    std::string method, path, body;
    int status;
    std::string detail_part;
  } cases[] = {
      {"GET", "/nowhere", "", 404, "Rota"},
      {"GET", "/echo/1/", "", 404, "Rota"},
      {"POST", "/echo/1", "", 405, "Método"},
      {"GET", "/fail", "", 403, "Proibido aqui."},
      {"GET", "/crash", "", 500, "Erro interno"},
      {"POST", "/body", "{not json", 400, "JSON válido"},
      {"POST", "/body", "[1,2]", 400, "objeto JSON"},
      {"POST", "/body", "{\"name\": 3}", 400, "'name'"},
      // An empty body is an empty object: the fault named is the missing field.
      {"POST", "/body", "", 400, "'name'"},
      {"POST", "/body", " \n", 400, "'name'"},
      {"POST", "/body", std::string(2000, ' '), 413, "grande demais"},
  };
  for (const auto& c : cases) {
    auto r = request(c.method, base_ + c.path, {{"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.substr(0, 20);
    // Parsing without exceptions yields a discarded value for bad JSON, so the assertion below can
    // print the body that was received.
    auto body = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << r.body;
    EXPECT_NE(body["detail"].get<std::string>().find(c.detail_part), std::string::npos) << r.body;
  }
  auto ok = request("POST", base_ + "/body", {}, R"({"name":"Zé"})");
  EXPECT_EQ(json::parse(ok.body)["got"], "Zé");
}

// A body over its limit is answered, not cut off: the client still sending
// its megabytes reads a 413 with the CORS headers of any other answer.
TEST_F(ServerTest, BodiesOverTheirRouteLimitGet413NotAReset) {
  struct Case {
    std::string path;
    std::size_t bytes;
    int status;
  } cases[] = {
      {"/body", 16u << 20, 413},             // far past the default, still being sent
      {"/big", 24u << 20, 200},              // within the route's own limit
      {"/big", kBigRouteLimit + 4096, 413},  // past the route's own limit
      {"/big?x=1", 2048, 200},               // the query is not part of the route
  };
  for (const auto& c : cases) {
    ClientResponse r;
    // A connection cut while the client is still sending would surface as an exception, which is
    // exactly the failure this test guards against.
    ASSERT_NO_THROW(
        r = request("POST", base_ + c.path, {{"Origin", "zavo://app"}}, std::string(c.bytes, 'a')))
        << c.path << " " << c.bytes;
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.bytes << " " << r.body.substr(0, 200);
    if (c.status != 413) continue;
    // The body is a run of 'a', no JSON, so a 400 here would mean it had been parsed before its
    // size was refused.
    EXPECT_EQ(json::parse(r.body)["detail"], "Corpo da requisição grande demais.");
    EXPECT_EQ(r.headers["Access-Control-Allow-Origin"], "zavo://app");
  }

  // A chunked body is counted as it arrives.
  zavo::testing::RawSocket raw(server_->port());
  // No Content-Length announces the size: 0x800 is 2048 bytes against a limit of 1024, which shows
  // only as the chunk is read.
  raw.send("POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" +
           std::string(0x800, 'a') + "\r\n0\r\n\r\n");
  auto answer = raw.read_until("}");
  EXPECT_NE(answer.find("413"), std::string::npos) << answer;
  EXPECT_NE(answer.find("grande demais"), std::string::npos) << answer;
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsAndRejectsGarbage) {
  zavo::testing::RawSocket socket(server_->port());
  ASSERT_TRUE(socket.connected());
  // Both requests use the same socket, so the second answer proves the connection stayed open. The
  // quoted id marks which answer has arrived.
  socket.send("GET /echo/1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(socket.read_until("\"1\"").find("200 OK"), std::string::npos);
  socket.send("GET /echo/2 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(socket.read_until("\"2\"").find("200 OK"), std::string::npos);

  zavo::testing::RawSocket garbage(server_->port());
  garbage.send("THIS IS NOT HTTP\r\n\r\n");
  auto answer = garbage.read_until("");
  EXPECT_NE(answer.find("400"), std::string::npos) << answer;
}

TEST_F(ServerTest, StreamsChunkedBody) {
  auto r = request("GET", base_ + "/stream");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["Content-Type"], "text/event-stream");
  EXPECT_EQ(r.body, "data: 0\n\ndata: 1\n\ndata: 2\n\n");

  zavo::testing::RawSocket raw(server_->port());
  raw.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  auto wire = raw.read_until("0\r\n\r\n");
  EXPECT_NE(wire.find("Transfer-Encoding: chunked"), std::string::npos);
  // The CRLF before the data ends the chunk's size line and the one after it ends the chunk, so
  // this match shows the event was not merged with the next.
  EXPECT_NE(wire.find("\r\ndata: 0\n\n\r\n"), std::string::npos);
}

TEST_F(ServerTest, StreamProducerLearnsThatTheClientLeft) {
  hold_stream_ = true;
  {
    zavo::testing::RawSocket raw(server_->port());
    raw.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waits for the last numbered event, so the producer is about to enter its ping loop when the
    // block ends and the socket is destroyed.
    raw.read_until("data: 2");
  }
  EXPECT_TRUE(eventually([&] { return producer_saw_gone_.load(); }));
}

TEST_F(ServerTest, IdleConnectionsHeldByOneClientLockNobodyOut) {
  hold_stream_ = true;
  // Opened before the crowd arrives, as the connection being served that must survive it.
  zavo::testing::RawSocket busy(server_->port());
  busy.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(busy.read_until("data: 2").find("data: 2"), std::string::npos);

  // More than the connection cap, held open: half send nothing, half never
  // finish their request header.
  std::vector<std::unique_ptr<zavo::testing::RawSocket>> held;
  for (int i = 0; i < 200; ++i) {
    held.push_back(std::make_unique<zavo::testing::RawSocket>(server_->port()));
    ASSERT_TRUE(held.back()->connected());
    // The blank line that ends a header is left out, so the server keeps waiting for the rest on
    // these 100 connections.
    if (i % 2 == 1) held.back()->send("GET /echo/preso HTTP/1.1\r\nHost: x\r\n");
  }
  for (int i = 0; i < 20; ++i) {
    int status = 0;
    // Caught so that one failed request is reported and the rest still run; status stays 0 and
    // fails the check below too.
    try {
      status = request("GET", base_ + "/echo/" + std::to_string(i), {}, {}, std::chrono::seconds(5))
                   .status;
    } catch (const ClientError& e) {
      ADD_FAILURE() << "request " << i << ": " << e.what();
    }
    EXPECT_EQ(status, 200) << "request " << i;
  }
  // Only connections waiting for a request make room, never one being served.
  EXPECT_NE(busy.read_until(": ping").find(": ping"), std::string::npos);
  EXPECT_FALSE(producer_saw_gone_);
}

TEST_F(ServerTest, WebSocketEchoesAndServerCanClose) {
  // Declared before the client, whose callbacks hold references to them, so they are destroyed
  // after it.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> received;
  std::atomic<bool> client_closed{false};
  auto client = WebSocketClient::connect(
      "ws://127.0.0.1:" + std::to_string(server_->port()) + "/ws", {{"Origin", "zavo://app"}},
      [&](std::string_view message) {
        std::lock_guard lock(m);
        received.emplace_back(message);
        cv.notify_all();
      },
      [&] { client_closed = true; });
  ASSERT_TRUE(client->send_text("olá"));
  ASSERT_TRUE(client->send_text("mundo"));
  {
    std::unique_lock lock(m);
    // Exactly two is a steady state: nothing else is sent until the push below.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], "echo:olá");
    EXPECT_EQ(received[1], "echo:mundo");
  }
  // Pushed from another thread, unsolicited.
  std::thread([&] {
    // The connection is known to be set, because on_message needed it for the two echoes already
    // received.
    std::lock_guard lock(mutex_);
    server_side_->send_text("push");
  }).join();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() == 3; }));
    EXPECT_EQ(received[2], "push");
  }
  client->send_text("bye");
  EXPECT_TRUE(client->wait_closed(std::chrono::seconds(5)));
  // Checked without polling: the client's close callback must have run by the time wait_closed
  // returns true. The server's side closes on its own schedule and is polled.
  EXPECT_TRUE(client_closed);
  EXPECT_FALSE(client->send_text("late"));
  EXPECT_TRUE(eventually([&] { return server_closed_.load(); }));
}

TEST_F(ServerTest, WebSocketRouteRefusesPlainRequestAndStopEndsSessions) {
  auto plain = request("GET", base_ + "/ws");
  EXPECT_EQ(plain.status, 426);

  auto client = WebSocketClient::connect(
      "ws://127.0.0.1:" + std::to_string(server_->port()) + "/ws", {}, [](std::string_view) {}, {});
  // Stopping before on_open has run could miss the session, and the test would then prove nothing
  // about ending live ones.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex_);
    return server_side_ != nullptr;
  }));
  // TearDown calls stop() again after this test, so a second call must be harmless.
  server_->stop();
  EXPECT_TRUE(client->wait_closed(std::chrono::seconds(5)));
  EXPECT_TRUE(server_closed_);
}

TEST(ClientTest, RefusedConnectionAndRefusedHandshakeAreDistinct) {
  zavo::log::set_enabled(false);
  Router router;
  // Throws before any upgrade is returned, so the client gets an ordinary 401 in place of the
  // handshake.
  router.add("GET", "/ws",
             [](const Request&) -> Reply { throw HttpError(401, "Token recusado."); });
  Server server({}, [&](const Request& r) { return router.dispatch(r); });
  server.start();
  auto url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
  try {
    WebSocketClient::connect(url, {}, {}, {});
    FAIL() << "handshake should be refused";
  } catch (const HandshakeRefused& e) {
    EXPECT_EQ(e.status(), 401);
  }
  // Kept from the running server, so that the request after stop() goes to a port where nobody
  // listens any more.
  auto port = server.port();
  server.stop();
  EXPECT_THROW(request("GET", "http://127.0.0.1:" + std::to_string(port) + "/"), ClientError);
  EXPECT_THROW(request("GET", "ftp://x/"), ClientError);
}

}  // namespace
