// Prints: delivery latency of task events to many concurrent event streams,
// and requests per second of GET /api/tasks for an account with many tasks.
// Everything runs on loopback against an in-process service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app.hpp"
#include "http_server.hpp"
#include "util/crypto.hpp"
#include "zavo/client.hpp"

using namespace zavo::cloud;
using Clock = std::chrono::steady_clock;

namespace {

// Measures an in-process cloud service over real loopback sockets, in two runs that each use a
// fresh temporary folder and a newly registered account. The stream run holds the task's runner at
// a gate until the streams have had time to connect; the runner then stamps each event with this
// clock, and one epoll loop subtracts the stamp on arrival. The list run has a few threads repeat
// one request on kept-open connections and divides the finished answers by the time taken. Stamps
// and arrival times can be compared because both come from the same steady clock in the same
// process.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The caller owns the returned descriptor and must close it.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect failed");
  }
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, so the loop goes on from the count already sent.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the program.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

// Takes the samples by value because it sorts them. The position is rounded down: with 4 samples,
// p 0.5 gives 0.5 × 3 = 1.5 and so index 1, while p 1.0 gives the largest.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto idx = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[idx];
}

// Emits `count` events 20 ms apart once released, each stamped with its send time.
class StampingRunner final : public TaskRunner {
 public:
  StampingRunner(std::shared_future<void> gate, int count)
      : gate_(std::move(gate)), count_(count) {}
  RunOutcome run(RunContext& ctx) override {
    ctx.take_messages();
    // Without this wait the events would be sent before the streams are there to receive them.
    gate_.wait();
    for (int i = 0; i < count_; ++i) {
      ctx.emit(nlohmann::json{{"tool_name", "__stream__"}, {"detail", {{"sent_ns", now_ns()}}}});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  RunOutcome audit(RunContext&) override { return {}; }

 private:
  std::shared_future<void> gate_;
  int count_;
};

std::string sign_up(const std::string& base) {
  nlohmann::json body{{"email", "bench@example.com"},
                      {"password", "senha-forte-1"},
                      {"display_name", "Bench User"},
                      {"documento", "12345678901"},
                      {"aceite_termos_versao", "2026-01"}};
  auto r = zavo::http::request("POST", base + "/api/auth/register",
                               {{"Content-Type", "application/json"}}, body.dump());
  // An answer without an access_token throws here, when the missing value is converted to a
  // string, and so ends the benchmark.
  return nlohmann::json::parse(r.body)["access_token"];
}

void bench_streams(int streams, int events) {
  std::promise<void> release;
  auto runner = std::make_shared<StampingRunner>(release.get_future().share(), events);
  // A random name keeps runs apart. The folder is removed only after the block below has closed,
  // when the server and the app that use it are gone.
  auto dir = std::filesystem::temp_directory_path() / ("zavo-cloud-bench-" + crypto::random_id());
  {
    Config cfg = load_config(dir);
    CloudOverrides overrides;
    overrides.runner = runner;
    CloudApp app(std::move(cfg), std::move(overrides));
    // Port 0 lets the system pick a free port, so server.port() is read only after start.
    CloudHttpServer server(app, "127.0.0.1", 0);
    server.start();
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    std::string token = sign_up(base);
    auto created = zavo::http::request(
        "POST", base + "/api/tasks",
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
        R"({"description":"bench"})");
    std::string task = nlohmann::json::parse(created.body)["task_id"];

    int ep = epoll_create1(0);
    std::vector<int> fds;
    std::vector<std::string> buffers(static_cast<std::size_t>(streams));
    std::string req = "GET /api/tasks/" + task + "/events?token=" + token +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
    for (int i = 0; i < streams; ++i) {
      int fd = connect_loopback(server.port());
      send_all(fd, req);
      epoll_event ev{};
      ev.events = EPOLLIN;
      // Stores the stream's index, not its descriptor, so that a ready event leads straight to
      // fds, buffers and received.
      ev.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
      fds.push_back(fd);
    }
    std::vector<double> latencies_ms;
    std::vector<int> received(static_cast<std::size_t>(streams), 0);
    int open = streams;
    // Reads from all streams until the deadline or until every one has closed. Arrivals are
    // counted in both calls, but latencies are kept only when measure is true.
    auto drain = [&](Clock::time_point until, bool measure) {
      std::vector<epoll_event> ready(256);
      while (open > 0 && Clock::now() < until) {
        int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), 50);
        // One reading serves the whole batch, so the time spent parsing earlier streams isn't
        // added to later ones.
        std::int64_t t = now_ns();
        for (int k = 0; k < n; ++k) {
          auto i = ready[static_cast<std::size_t>(k)].data.u32;
          char buf[8192];
          ssize_t got = ::recv(fds[i], buf, sizeof buf, 0);
          if (got <= 0) {
            // Leaves the epoll set so that the closed stream isn't reported again. The descriptor
            // itself stays open until the loop at the end closes them all.
            epoll_ctl(ep, EPOLL_CTL_DEL, fds[i], nullptr);
            --open;
            continue;
          }
          std::string& b = buffers[i];
          b.append(buf, static_cast<std::size_t>(got));
          std::size_t pos = 0;
          while ((pos = b.find("\"sent_ns\":")) != std::string::npos) {
            // The marker "sent_ns": is 10 characters long, so the number starts at pos + 10.
            // Erasing up to there keeps the same stamp from being counted twice.
            std::int64_t sent = std::strtoll(b.c_str() + pos + 10, nullptr, 10);
            if (measure) latencies_ms.push_back(static_cast<double>(t - sent) / 1e6);
            ++received[i];
            b.erase(0, pos + 10);
          }
          // Keeps the buffer small, yet leaves a tail of 64 bytes so that a marker split between
          // two reads can still be found: 5000 bytes lose the first 4936.
          if (b.size() > 4096) b.erase(0, b.size() - 64);
        }
      }
    };
    // Let every stream connect and receive its first event before measuring.
    drain(Clock::now() + std::chrono::seconds(5), false);
    release.set_value();
    drain(Clock::now() + std::chrono::seconds(60), true);
    // A stream is complete only if it received exactly as many stamps as the runner emits.
    int complete = static_cast<int>(std::count(received.begin(), received.end(), events));
    std::printf(
        "event streams: %d concurrent, %d events each, %zu deliveries, %d streams complete\n",
        streams, events, latencies_ms.size(), complete);
    std::printf("  delivery latency ms: p50 %.2f  p99 %.2f  max %.2f  (target p99 < 20)\n",
                percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99),
                percentile(latencies_ms, 1.0));
    for (int fd : fds) ::close(fd);
    ::close(ep);
    server.stop();
  }
  std::filesystem::remove_all(dir);
}

void bench_list(int tasks, int clients, std::chrono::seconds duration) {
  auto dir = std::filesystem::temp_directory_path() / ("zavo-cloud-bench-" + crypto::random_id());
  {
    Config cfg = load_config(dir);
    CloudApp app(std::move(cfg));
    CloudHttpServer server(app, "127.0.0.1", 0);
    server.start();
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    std::string token = sign_up(base);
    std::string user = nlohmann::json::parse(
        zavo::http::request("GET", base + "/api/auth/me", {{"Authorization", "Bearer " + token}})
            .body)["id"];
    for (int i = 0; i < tasks; ++i) {
      NewTask t;
      t.description = "Tarefa de teste número " + std::to_string(i);
      // Fills the account directly through the app, so the setup needs no HTTP request per task.
      app.tasks().create(user, t);
    }
    std::string req =
        "GET /api/tasks HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
        "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::size_t body_bytes = 0;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        int fd = connect_loopback(server.port());
        std::string buf;
        char chunk[65536];
        // Each client sends its next request only after a whole answer, so at most one request per
        // client is under way. The flag is read between requests, which lets the last answer
        // finish.
        while (!stop) {
          send_all(fd, req);
          buf.clear();
          std::size_t need = std::string::npos;
          while (true) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, static_cast<std::size_t>(n));
            auto head = buf.find("\r\n\r\n");
            if (need == std::string::npos && head != std::string::npos) {
              auto cl = buf.find("Content-Length: ");
              if (cl == std::string::npos) cl = buf.find("content-length: ");
              // The header name with its colon and space is 16 characters long. With the header's
              // end at 200 and a length of 5000, the answer is whole at 200 + 4 + 5000 = 5204
              // bytes.
              need = head + 4 + std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
              body_bytes = need - head - 4;
            }
            if (need != std::string::npos && buf.size() >= need) break;
          }
          ++done;
        }
        ::close(fd);
      });
    }
    auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& t : threads) t.join();
    // Taken after the joins, so the time also covers the answers that finished after the stop.
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "GET /api/tasks with %d tasks (%zu bytes per answer), %d keep-alive clients: %.0f req/s\n",
        tasks, body_bytes, clients, static_cast<double>(done.load()) / secs);
    server.stop();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int streams = argc > 1 ? std::atoi(argv[1]) : 1000;
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Raises the soft limit to the hard one, because client and server share this process and each
  // stream takes a descriptor on both sides: 1000 streams need about 2000.
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  crypto::init();
  // At 20 ms apart, 50 events take about one second to send.
  bench_streams(streams, 50);
  bench_list(1000, 4, std::chrono::seconds(3));
  return 0;
}
