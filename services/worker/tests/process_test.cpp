/*
 * Runs the real worker binary and the process runner against live child processes. The worker
 * tests fork it with a chosen environment, follow its stderr through a pipe until an expected word
 * appears, and then check how it exits. One of them also goes through HTTP and a terminal
 * WebSocket to see what a shell started by the worker inherits. The runner tests use short shell
 * commands to check captured output, deadlines and early stopping. Waits on the worker have a time
 * limit, so a hanging worker fails a test instead of blocking it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "zavo/client.hpp"

#include "parent_watch.hpp"
#include "process.hpp"

namespace zavo::worker {
namespace {

// Long enough for the worker to accept, unlike the short value tried in
// WithoutASecretTheWorkerServesNobody.
constexpr const char* kToken = "chave-de-teste-0123456789abcdef0123456789abcdef";

// Starts the worker as the desktop program does: the secret (when given) and
// the app's pid in the environment.
pid_t start(const std::vector<std::string>& argv, const std::string& env_pid, int* stderr_fd,
            const char* token = kToken) {
  // The child's stderr goes into this pipe. The parent closes its copy of the write end, otherwise
  // read_until would never see end of file after the worker exits.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    // An empty env_pid leaves the variable as inherited, whereas a null token removes its
    // variable, so a value in the tester's own environment cannot leak in.
    if (!env_pid.empty()) ::setenv("ZAVO_APP_PID", env_pid.c_str(), 1);
    if (token != nullptr) {
      ::setenv("ZAVO_WORKER_TOKEN", token, 1);
    } else {
      ::unsetenv("ZAVO_WORKER_TOKEN");
    }
    // execv wants a null-terminated array of mutable pointers but does not write through them, so
    // the const_cast is harmless. The pointers stay valid because argv outlives the call.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  *stderr_fd = pipe_fds[0];
  // The caller now owns both the read end of the pipe and the child, and has to close the one and
  // wait for the other.
  return pid;
}

// Collects output until needle turns up anywhere in it, so a word split over two reads is still
// found. Returns false on timeout, end of file or error, and fills out only on success. Bytes read
// beyond the needle are used up: a later call does not see them again.
bool read_until(int fd, const std::string& needle, std::chrono::seconds limit,
                std::string* out = nullptr) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (seen.find(needle) == std::string::npos) {
    // The wait is worked out anew each round, so many small reads together still respect the one
    // limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[1024];
    auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  if (out != nullptr) *out = seen;
  return true;
}

// Asks every 20 ms without blocking. A true result has also reaped the child, so its pid must not
// be waited for or signalled afterwards.
bool exited_within(pid_t pid, std::chrono::seconds limit, int* status) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ParentWatchTest, WorkerExitsWhenTheAppProcessEnds) {
  auto data =
      std::filesystem::temp_directory_path() / ("zavo-worker-pid-" + std::to_string(::getpid()));
  // A plain sleep process plays the app; the worker knows it only by the pid in its environment.
  pid_t app = ::fork();
  if (app == 0) {
    ::execl("/bin/sleep", "sleep", "30", nullptr);
    ::_exit(127);
  }
  int err = -1;
  pid_t worker = start({ZAVO_WORKER_BINARY, "--port", "0", "--data-dir", data.string()},
                       std::to_string(app), &err);
  ASSERT_GT(worker, 0);
  ASSERT_TRUE(read_until(err, "worker_listening", std::chrono::seconds(10)));
  int status = 0;
  // A full second without an exit rules out a worker that stops whatever the app does.
  EXPECT_FALSE(exited_within(worker, std::chrono::seconds(1), &status));  // still serving
  ::kill(app, SIGKILL);
  ::waitpid(app, &status, 0);
  // The app was waited for right after the kill. Until then it would remain as a zombie and its
  // pid would still exist.
  ASSERT_TRUE(exited_within(worker, std::chrono::seconds(10), &status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(err);
  std::filesystem::remove_all(data);
}

TEST(WorkerTokenTest, WithoutASecretTheWorkerServesNobody) {
  auto data =
      std::filesystem::temp_directory_path() / ("zavo-worker-token-" + std::to_string(::getpid()));
  // The three cases are variable unset, variable empty and value too short. The cast gives the
  // list a single element type, which the loop needs.
  for (const char* token : {static_cast<const char*>(nullptr), "", "curta-demais"}) {
    int err = -1;
    pid_t worker =
        start({ZAVO_WORKER_BINARY, "--port", "0", "--data-dir", data.string()}, "", &err, token);
    ASSERT_GT(worker, 0);
    std::string seen;
    EXPECT_TRUE(read_until(err, "ZAVO_WORKER_TOKEN", std::chrono::seconds(10), &seen));
    EXPECT_EQ(seen.find("worker_listening"), std::string::npos) << seen;
    int status = 0;
    ASSERT_TRUE(exited_within(worker, std::chrono::seconds(10), &status));
    EXPECT_TRUE(WIFEXITED(status));
    // Status 2 tells this refusal apart from the orderly exit with 0 and from the 127 that start()
    // uses when the binary cannot be run.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    ::close(err);
  }
  std::filesystem::remove_all(data);
}

TEST(WorkerTokenTest, TheRunningWorkerAnswersItsHolderAndItsShellsDoNotInheritIt) {
  namespace fs = std::filesystem;
  const auto root =
      fs::temp_directory_path() / ("zavo-worker-token-run-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "trabalho");
  // HOME points to this empty folder, and the worker inherits it, so a shell it starts does not
  // pick up the tester's own start-up files.
  fs::create_directories(root / "casa");
  ::setenv("HOME", (root / "casa").c_str(), 1);
  int err = -1;
  pid_t worker =
      start({ZAVO_WORKER_BINARY, "--port", "0", "--data-dir", (root / "dados").string()}, "", &err);
  ASSERT_GT(worker, 0);
  std::string seen;
  ASSERT_TRUE(read_until(err, "worker_listening", std::chrono::seconds(10), &seen));
  // Looks for the port only after the listening message, so an earlier log field of that name is
  // not taken. The key with its quotes and colon is 7 characters long, and stoi stops at the first
  // character after the number.
  auto at = seen.find("\"port\":", seen.find("worker_listening"));
  ASSERT_NE(at, std::string::npos) << seen;
  const std::string base = "http://127.0.0.1:" + std::to_string(std::stoi(seen.substr(at + 7)));
  const http::Headers holder{{"Authorization", std::string("Bearer ") + kToken},
                             {"Content-Type", "application/json"}};

  EXPECT_EQ(http::request("GET", base + "/canal/estado").status, 401);
  EXPECT_EQ(http::request("GET", base + "/canal/estado", holder).status, 200);
  ASSERT_EQ(http::request("POST", base + "/canal/pastas", holder,
                          nlohmann::json{{"pastas", {(root / "trabalho").string()}}}.dump())
                .status,
            200);
  auto created = http::request("POST", base + "/terminal/sessions", holder,
                               nlohmann::json{{"cwd", (root / "trabalho").string()}}.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  auto session = nlohmann::json::parse(created.body);
  std::mutex mutex;
  std::condition_variable changed;
  std::string screen;
  auto socket = http::WebSocketClient::connect(
      "ws://" + base.substr(7) +
          "/terminal?session_id=" + session["session_id"].get<std::string>() +
          "&chave=" + session["chave"].get<std::string>(),
      {{"Sec-WebSocket-Protocol", std::string("zavo-terminal, zavo-token.") + kToken}},
      [&](std::string_view data) {
        // The lock is needed because data may arrive on another thread while the test reads
        // screen.
        std::lock_guard lock(mutex);
        screen.append(data);
        changed.notify_all();
      },
      [] {});
  // A terminal usually echoes what is typed, but the typed text holds the unexpanded variable.
  // "herdou:[nada]" can therefore only come from the shell having run the command and found the
  // variable unset.
  socket->send_text(
      nlohmann::json{{"type", "input"}, {"data", "echo \"herdou:[${ZAVO_WORKER_TOKEN:-nada}]\"\n"}}
          .dump());
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return screen.find("herdou:[nada]") != std::string::npos;
    })) << screen;
    EXPECT_EQ(screen.find(kToken), std::string::npos);
  }
  // The callback refers to local variables of this test, so the connection is closed and waited
  // for before they go out of scope.
  socket->close();
  socket->wait_closed(std::chrono::seconds(5));
  ::kill(worker, SIGTERM);
  int status = 0;
  EXPECT_TRUE(exited_within(worker, std::chrono::seconds(10), &status));
  ::close(err);
  fs::remove_all(root);
}

TEST(ParentWatchTest, ParsesOnlyPlainDecimalPids) {
  EXPECT_EQ(parse_app_pid("1234"), 1234);
  // 0 and 1 are plain decimals and still refused; neither can be the pid of an app. A leading
  // space or trailing letter voids the whole text rather than being skipped.
  for (const char* bad : {"", "abc", "12a", "-5", "1", "0", " 12"})
    EXPECT_FALSE(parse_app_pid(bad)) << bad;
  EXPECT_FALSE(parse_app_pid(nullptr));
}

TEST(ProcessTest, RunCapturesOutputAndEnforcesTheDeadline) {
  auto ok = process::run({"/bin/sh", "-c", "echo saída; echo erro >&2; exit 4"}, "/",
                         std::chrono::seconds(10));
  EXPECT_EQ(ok.exit_code, 4);
  EXPECT_EQ(ok.output, "saída\n");
  EXPECT_EQ(ok.errors, "erro\n");
  auto start_time = std::chrono::steady_clock::now();
  // A background child keeps the pipe open; the deadline must still hold.
  auto slow =
      process::run({"/bin/sh", "-c", "sleep 20 & sleep 20"}, "/", std::chrono::milliseconds(300));
  EXPECT_TRUE(slow.timed_out);
  // Both sleeps last 20 seconds, so finishing within 5 shows that the run did not wait for them.
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, std::chrono::seconds(5));
  auto big =
      process::run({"/bin/sh", "-c", "yes | head -c 3000000"}, "/", std::chrono::seconds(10), 1000);
  // Output past the limit is dropped without failing the run: of 3,000,000 bytes the first 1000
  // are kept.
  EXPECT_EQ(big.output.size(), 1000u);
  EXPECT_FALSE(process::run({"/nao/existe"}, "/", std::chrono::seconds(5)).exit_code == 0);
}

// A long program is followed while it runs: its output reaches the watcher
// as it is written, silence still ticks, and the watcher can end the program
// (with what it started) long before its deadline.
TEST(ProcessTest, AWatcherSeesTheOutputAsItComesAndCanEndTheProgram) {
  std::string seen;
  int ticks = 0;
  // Atomic, so the two callbacks need not run on the same thread.
  std::atomic<bool> enough{false};
  process::Watch watch;
  watch.on_output = [&](std::string_view piece) {
    // An empty piece is the tick sent during silence; it adds nothing to seen.
    if (piece.empty()) ++ticks;
    seen.append(piece);
    if (seen.find("dois") != std::string::npos) enough = true;
  };
  watch.stop = [&] { return enough.load(); };
  const auto started = std::chrono::steady_clock::now();
  // The watcher gets "um", half a second of ticks, then "dois", after which stop() turns true. The
  // sleeps would last another 30 seconds, so only the stop can end the run in time, and "nunca" is
  // never printed.
  auto ran = process::run(
      process::shell_command("echo um; sleep 0.5; echo dois >&2; sleep 30 & sleep 30; echo nunca"),
      "/", std::chrono::seconds(60), std::size_t{1} << 20, &watch);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(ran.stopped);
  EXPECT_FALSE(ran.timed_out);
  EXPECT_EQ(ran.exit_code, -1);
  // The watcher gets both streams in the order they were written, while the result keeps them
  // apart.
  EXPECT_EQ(seen, "um\ndois\n");
  EXPECT_EQ(ran.output, "um\n");
  EXPECT_EQ(ran.errors, "dois\n");
  // the half second of silence ticked (about every 100 ms)
  EXPECT_GE(ticks, 2);
}

}  // namespace
}  // namespace zavo::worker
