// Pushed streams: fed from other threads, written by the server's event loop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raw_socket.hpp"
#include "zavo/log.hpp"
#include "zavo/server.hpp"

using namespace zavo::http;
using zavo::testing::RawSocket;
using Clock = std::chrono::steady_clock;

namespace {

// Six bytes long, which is why its chunk size line reads 6 in the tests below. A line starting
// with a colon is a comment in an event stream, so clients ignore it.
const std::string kBeat = ": hb\n\n";

// Body of a complete chunked reply; nullopt when the framing is broken or cut.
std::optional<std::string> dechunk(const std::string& wire) {
  // Each round reads a hexadecimal size line, then that many bytes and their closing line break.
  // For example, 6\r\n: hb\n\n\r\n0\r\n\r\n yields the six heartbeat bytes, and the zero size ends
  // the body.
  auto pos = wire.find("\r\n\r\n");
  if (pos == std::string::npos) return std::nullopt;
  pos += 4;
  std::string body;
  for (;;) {
    auto eol = wire.find("\r\n", pos);
    if (eol == std::string::npos || eol == pos) return std::nullopt;
    std::size_t size = std::stoul(wire.substr(pos, eol - pos), nullptr, 16);
    pos = eol + 2;
    if (size == 0) return body;
    // The extra 2 is the line break after the data; without it a chunk cut right at its end would
    // pass as complete.
    if (pos + size + 2 > wire.size() || wire.compare(pos + size, 2, "\r\n") != 0)
      return std::nullopt;
    body.append(wire, pos, size);
    pos += size + 2;
  }
}

// Reads the kernel's count for this whole process, so the server's threads and the test's own are
// both included.
int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

std::string request_for(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A client that never reads, with a small receive buffer so the server's
// queue is what fills up.
class StalledClient {
 public:
  explicit StalledClient(uint16_t port, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect(), because the receive window is negotiated during the handshake.
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      (void)::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~StalledClient() { ::close(fd_); }
  StalledClient(const StalledClient&) = delete;
  StalledClient& operator=(const StalledClient&) = delete;

 private:
  int fd_ = -1;
};

// Runs a real server whose handler answers each request with a pushed stream. The callbacks run on
// server threads and record sinks and closed paths under mutex_, and the test thread waits for
// them through cv_. Sinks are keyed by request path, so streams in one test need different paths.
class PushStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { zavo::log::set_enabled(false); }
  // The callbacks use this fixture's members, and server_ is declared before the mutex and
  // containers, so it would be destroyed after them. Stopping here ends the callbacks first. The
  // last test has already called stop() by then, so stop() must bear a second call.
  void TearDown() override {
    if (server_) server_->stop();
  }

  void start(ServerOptions options = {}) {
    // Overrides whatever the caller passed, leaving room for the 200 simultaneous streams of the
    // first test.
    options.max_connections = 1024;
    server_ = std::make_unique<Server>(options, [this](const Request& r) -> Reply {
      PushStream s;
      s.headers["Content-Type"] = "text/event-stream";
      s.heartbeat = kBeat;
      // Read when a request arrives, so a test that wants another interval sets it before start().
      s.heartbeat_interval = heartbeat_interval_;
      // The path is copied into both callbacks, since they may run after the request is gone.
      s.on_open = [this, path = r.path](std::shared_ptr<StreamSink> sink) {
        std::lock_guard lock(mutex_);
        sinks_[path] = std::move(sink);
        cv_.notify_all();
      };
      s.on_close = [this, path = r.path] {
        std::lock_guard lock(mutex_);
        closed_.push_back(path);
        cv_.notify_all();
      };
      return s;
    });
    server_->start();
  }

  // Returns null if the stream has not opened within ten seconds, so callers check the result
  // before pushing.
  std::shared_ptr<StreamSink> wait_sink(const std::string& path) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return sinks_.count(path) > 0; });
    auto it = sinks_.find(path);
    return it == sinks_.end() ? nullptr : it->second;
  }

  bool wait_closed(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return closed_.size() >= count; });
  }

  bool was_closed(const std::string& path) {
    std::lock_guard lock(mutex_);
    return std::find(closed_.begin(), closed_.end(), path) != closed_.end();
  }

  // Long enough that a test which keeps its streams busy sees only the opening heartbeat.
  std::chrono::milliseconds heartbeat_interval_{std::chrono::seconds(15)};
  std::unique_ptr<Server> server_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<StreamSink>> sinks_;
  std::vector<std::string> closed_;
};

TEST_F(PushStreamTest, ManyStreamsGetEveryChunkInOrderWithoutAThreadEach) {
  start();
  constexpr int kStreams = 200;
  constexpr int kChunks = 100;
  std::vector<std::unique_ptr<RawSocket>> clients;
  std::vector<std::shared_ptr<StreamSink>> sinks;
  for (int i = 0; i < kStreams; ++i) {
    clients.push_back(std::make_unique<RawSocket>(server_->port()));
    ASSERT_TRUE(clients.back()->connected());
    clients.back()->send(request_for("/s/" + std::to_string(i)));
  }
  for (int i = 0; i < kStreams; ++i) {
    sinks.push_back(wait_sink("/s/" + std::to_string(i)));
    ASSERT_NE(sinks.back(), nullptr) << i;
  }
  // Every stream is open and none holds a thread of its own (the request
  // threads end right after handing their stream over).
  auto deadline = Clock::now() + std::chrono::seconds(5);
  // Request threads may still be winding down, so the count is polled. With one thread per stream
  // it would stay above 200.
  while (thread_count() >= 40 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LT(thread_count(), 40);

  // Two publishers, each with its half of the streams, racing the loop's writes.
  auto publish = [&](int first, int last) {
    // Chunk c goes to every stream of the half before chunk c+1 goes to any. Each stream has a
    // single publisher, so its order is fixed even while the event loop is writing.
    for (int c = 0; c < kChunks; ++c) {
      for (int i = first; i < last; ++i) {
        EXPECT_TRUE(sinks[i]->push("data: " + std::to_string(c) + "\n\n"));
      }
    }
    for (int i = first; i < last; ++i) sinks[i]->finish();
  };
  std::thread a(publish, 0, kStreams / 2);
  std::thread b(publish, kStreams / 2, kStreams);
  a.join();
  b.join();

  // The opening heartbeat comes before any pushed data. The body is 6 + 10 × 9 + 90 × 10 = 996
  // bytes, as chunk numbers below 10 take one digit and the rest two.
  std::string expected = kBeat;
  for (int c = 0; c < kChunks; ++c) expected += "data: " + std::to_string(c) + "\n\n";
  for (int i = 0; i < kStreams; ++i) {
    auto wire = clients[i]->read_until("\r\n0\r\n\r\n");
    ASSERT_EQ(wire.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << wire.substr(0, 200);
    EXPECT_NE(wire.find("Content-Type: text/event-stream\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    auto body = dechunk(wire);
    ASSERT_TRUE(body.has_value()) << "stream " << i;
    EXPECT_EQ(*body, expected) << "stream " << i;
    // The server closes after the last chunk.
    EXPECT_EQ(clients[i]->read_until("", std::chrono::seconds(5)), "");
  }
  EXPECT_TRUE(wait_closed(kStreams));
  EXPECT_FALSE(sinks[0]->is_open());
  EXPECT_FALSE(sinks[0]->push("late"));
}

TEST_F(PushStreamTest, HeartbeatWhileIdleAndClientThatLeavesIsReleasedAtOnce) {
  heartbeat_interval_ = std::chrono::milliseconds(50);
  start();
  auto client = std::make_unique<RawSocket>(server_->port());
  client->send(request_for("/idle"));
  auto sink = wait_sink("/idle");
  ASSERT_NE(sink, nullptr);
  // The first heartbeat goes out at once, then one per idle interval.
  auto wire = client->read_until(kBeat + "\r\n6\r\n" + kBeat + "\r\n6\r\n" + kBeat);
  EXPECT_NE(wire.find("\r\n\r\n6\r\n" + kBeat + "\r\n"), std::string::npos) << wire;
  ASSERT_TRUE(sink->push("data: x\n\n"));
  // Its own chunk, right after the previous one (another heartbeat at most).
  auto pushed = client->read_until("data: x\n\n\r\n");
  // The 9 is the length of the pushed text, so this match shows that it was not merged with a
  // heartbeat.
  auto at = pushed.find("9\r\ndata: x\n\n\r\n");
  ASSERT_NE(at, std::string::npos) << pushed;
  // The earlier read can stop right after the third heartbeat, leaving its closing line break
  // unread. Then at is 2, and the two bytes before it must be that line break.
  EXPECT_TRUE(at == 0 || pushed.compare(at - 2, 2, "\r\n") == 0) << pushed;
  EXPECT_FALSE(was_closed("/idle"));

  // Nothing is pushed: leaving is noticed from the socket alone.
  client->close();
  ASSERT_TRUE(wait_closed(1));
  EXPECT_TRUE(was_closed("/idle"));
  EXPECT_FALSE(sink->is_open());
  EXPECT_FALSE(sink->push("data: y\n\n"));
}

TEST_F(PushStreamTest, StalledClientIsDroppedAtItsCapWhileOthersKeepFlowing) {
  ServerOptions options;
  // 64 KiB, the size of four of the pieces pushed below.
  options.max_stream_queue_bytes = 64u << 10;
  start(options);
  StalledClient stalled(server_->port(), request_for("/slow"));
  RawSocket reader(server_->port());
  reader.send(request_for("/fast"));
  auto slow = wait_sink("/slow");
  auto fast = wait_sink("/fast");
  ASSERT_NE(slow, nullptr);
  ASSERT_NE(fast, nullptr);

  const std::string piece(16u << 10, 'x');
  // Takes the headers out of the way first: text/event-stream contains an x, which would spoil the
  // payload count.
  std::string fast_wire = reader.read_until(kBeat);
  std::size_t fast_sent = 0;
  std::size_t fast_got = 0;  // payload bytes ('x') seen by the reading client
  bool dropped = false;
  // Bounded: far more than loopback buffers plus the cap can hold.
  for (int i = 0; i < 4000 && !dropped; ++i) {
    dropped = !slow->push(piece);
    ASSERT_TRUE(fast->push(piece)) << "the reading client was dropped at " << i;
    fast_sent += piece.size();
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // Waits until the reader has the whole piece before pushing the next, so its queue never
    // builds up towards the cap. Only the client that does not read can reach it.
    while (fast_got < fast_sent && Clock::now() < deadline) {
      auto more = reader.read_until("x", std::chrono::milliseconds(20));
      fast_got += static_cast<std::size_t>(std::count(more.begin(), more.end(), 'x'));
      fast_wire += more;
    }
    ASSERT_EQ(fast_got, fast_sent) << "the reading client fell behind at " << i;
  }
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(wait_closed(1));
  EXPECT_TRUE(was_closed("/slow"));
  EXPECT_FALSE(was_closed("/fast"));
  EXPECT_FALSE(slow->push("more"));

  ASSERT_TRUE(fast->push("end\n"));
  fast->finish();
  fast_wire += reader.read_until("\r\n0\r\n\r\n");
  auto body = dechunk(fast_wire);
  ASSERT_TRUE(body.has_value());
  // One heartbeat, all the pieces and the four bytes of the final push. A second heartbeat would
  // break the sum, so the stream must not sit idle for the 15 second interval.
  EXPECT_EQ(body->size(), kBeat.size() + fast_sent + 4);
  EXPECT_EQ(body->substr(body->size() - 4), "end\n");
}

TEST_F(PushStreamTest, ClientThatStopsReadingIsDroppedAfterTheWriteTimeout) {
  ServerOptions options;
  options.write_timeout = std::chrono::seconds(1);
  // 64 MiB, four times the 16 MiB pushed below (256 pieces of 64 KiB), so the cap cannot be what
  // ends this stream.
  options.max_stream_queue_bytes = 64u << 20;
  start(options);
  StalledClient stalled(server_->port(), request_for("/stuck"));
  auto sink = wait_sink("/stuck");
  ASSERT_NE(sink, nullptr);
  // More than the socket buffers hold, well under the queue cap: a write stays pending.
  const std::string piece(64u << 10, 'y');
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(sink->push(piece)) << i;
  // Still open after all the pushes, which leaves the one second write timeout as the cause of the
  // close awaited next.
  EXPECT_FALSE(was_closed("/stuck"));
  EXPECT_TRUE(wait_closed(1, std::chrono::seconds(10)));
  EXPECT_FALSE(sink->is_open());
}

TEST_F(PushStreamTest, StopWithOpenStreamsEndsThemPromptly) {
  start();
  constexpr int kStreams = 50;
  std::vector<std::unique_ptr<RawSocket>> clients;
  std::vector<std::shared_ptr<StreamSink>> sinks;
  for (int i = 0; i < kStreams; ++i) {
    clients.push_back(std::make_unique<RawSocket>(server_->port()));
    clients.back()->send(request_for("/open/" + std::to_string(i)));
  }
  for (int i = 0; i < kStreams; ++i) {
    sinks.push_back(wait_sink("/open/" + std::to_string(i)));
    ASSERT_NE(sinks.back(), nullptr);
    ASSERT_TRUE(sinks.back()->push("data: 1\n\n"));
  }
  auto begun = Clock::now();
  server_->stop();
  // The blocking path's grace period is 5 s; pushed streams must not need it.
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
  {
    std::lock_guard lock(mutex_);
    // Checked without waiting: every on_close must have run by the time stop() returns.
    EXPECT_EQ(closed_.size(), static_cast<std::size_t>(kStreams));
  }
  // The sinks are still held here, so they outlive their streams and must refuse data instead of
  // failing.
  for (auto& sink : sinks) EXPECT_FALSE(sink->push("data: 2\n\n"));
  for (auto& client : clients) {
    // The marker is not expected to arrive, so this collects everything up to the server's close
    // or the time limit.
    auto wire = client->read_until("never", std::chrono::seconds(5));
    EXPECT_EQ(wire.find("data: 2"), std::string::npos);
  }
}

}  // namespace
