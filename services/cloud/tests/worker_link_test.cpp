// The service's end of the worker link: a watched call hears the worker's
// progress while it waits, and a cancelled run asks the worker to end what
// the call started.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "channel/channel_hub.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;

// What the service sent to the worker, read by the test's worker.
class SentFrames {
 public:
  // Called on the thread that sends the frame, while wait_op waits on the worker's thread, hence
  // the lock and the notification.
  bool add(const std::string& frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(json::parse(frame));
    changed_.notify_all();
    return true;
  }
  // The first frame with this `op`, within 10 s (null when none came).
  json wait_op(const std::string& op) {
    // The predicate scans from the first frame on each wake-up, so a frame that arrived before the
    // wait is found too. Frames are not removed, so a second wait for the same `op` returns the
    // same one.
    std::unique_lock lock(mutex_);
    json found;
    changed_.wait_for(lock, 10s, [&] {
      for (const auto& f : frames_) {
        if (f.value("op", "") == op) {
          found = f;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> frames_;
};

// The worker thread plays the remote end: it reports progress three times, raises the cancel flag,
// and answers the cancel request and then the command, while the main thread sits in call().
TEST(WorkerLinkTest, AWatchedCallHearsTheOutputWhileItWaitsAndACancellationEndsTheCommand) {
  SentFrames sent;
  auto link = std::make_shared<WorkerLink>([&](std::string frame) { return sent.add(frame); });
  EXPECT_EQ(link->platform(), "");
  link->on_message(R"({"tipo":"ola","versao":1,"plataforma":"windows","pastas":[]})");
  EXPECT_EQ(link->platform(), "windows");

  std::atomic<bool> cancelled{false};
  // Needs no lock for the checks, because they read it after call() has returned and the worker
  // has been joined.
  std::vector<std::string> heard;
  std::thread worker([&] {
    const json run = sent.wait_op("executar");
    if (!run.is_object()) return;
    // Answers repeat this value as "id", while notices and the cancel request refer to it as
    // "pedido".
    const std::string id = run["id"];
    // a notice for a request nobody watches is dropped
    link->on_message(json{{"tipo", "saida_parcial"}, {"pedido", "999"}, {"saida", "x"}}.dump());
    for (int i = 1; i <= 3; ++i) {
      link->on_message(json{
          {"tipo", "saida_parcial"}, {"pedido", id}, {"saida", "passo " + std::to_string(i) + "\n"}}
                           .dump());
      std::this_thread::sleep_for(50ms);
    }
    cancelled = true;
    // The cancel request is a call with its own id, so the worker owes two answers: one to it and
    // one to the original command.
    const json cancel = sent.wait_op("cancelar_execucao");
    if (!cancel.is_object() || cancel["pedido"] != id) return;
    link->on_message(
        json{{"id", cancel["id"]}, {"ok", true}, {"resultado", {{"encerrado", true}}}}.dump());
    link->on_message(
        json{{"id", id},
             {"ok", true},
             {"resultado", {{"codigo", -1}, {"saida", "passo 1\n"}, {"cancelado", true}}}}
            .dump());
  });
  // The first function receives each progress notice, and the second tells the waiting call
  // whether the run was cancelled.
  WorkerLink::Watch watch{[&](const json& notice) { heard.push_back(notice["saida"]); },
                          [&] { return cancelled.load(); }};
  const auto started = std::chrono::steady_clock::now();
  json result = link->call({{"op", "executar"}, {"comando", "sleep 600"}}, 60s, &watch);
  worker.join();
  // The command would sleep for 600 s and the call would wait for 60 s, so ending within 5 s shows
  // that the cancellation ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(heard, (std::vector<std::string>{"passo 1\n", "passo 2\n", "passo 3\n"}));
  EXPECT_EQ(result["cancelado"], true);
}

// Without a Watch the notice has nowhere to go. It must neither be taken for the answer nor
// disturb the wait.
TEST(WorkerLinkTest, AnUnwatchedCallIgnoresProgressAndStillGetsItsAnswer) {
  SentFrames sent;
  auto link = std::make_shared<WorkerLink>([&](std::string frame) { return sent.add(frame); });
  std::thread worker([&] {
    const json run = sent.wait_op("executar");
    if (!run.is_object()) return;
    link->on_message(
        json{{"tipo", "saida_parcial"}, {"pedido", run["id"]}, {"saida", "cedo\n"}}.dump());
    link->on_message(
        json{{"id", run["id"]}, {"ok", true}, {"resultado", {{"codigo", 0}, {"saida", "fim\n"}}}}
            .dump());
  });
  json result = link->call({{"op", "executar"}}, 10s);
  worker.join();
  // call() hands back the content of "resultado", without the envelope of "id" and "ok".
  EXPECT_EQ(result["saida"], "fim\n");
}

}  // namespace
}  // namespace zavo::cloud::test
