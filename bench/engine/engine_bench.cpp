// Engine figures, printed:
//  1. the engine's own work per turn, with a model that answers at once (no
//     network): building the request, events, tools, bookkeeping;
//  2. the time from a model token reaching the engine to its `__stream__`
//     event reaching a client subscribed to the task's event stream over
//     loopback HTTP, through the real cloud service.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/engine_runner.hpp"
#include "support.hpp"
#include "zavo/engine/agent.hpp"

namespace {

using zavo::engine::json;
using Clock = std::chrono::steady_clock;
namespace engine = zavo::engine;

// ---- 1. overhead per turn ----------------------------------------------------

class InstantModel final : public engine::Provider {
 public:
  explicit InstantModel(int turns) : turns_(turns) {}
  // Calls before the last one stream a short text and ask for a folder listing, and call number
  // turns_ ends the task. With 50 turns that is 49 listings and one task_complete.
  engine::ChatResult chat(const engine::ChatRequest&, const engine::StreamHandler& on,
                          const engine::CancelCheck&) override {
    engine::ChatResult r;
    if (++calls_ >= turns_) {
      r.tool_calls.push_back({"c", "task_complete", {{"summary", "ok"}, {"criticidade", "baixa"}}});
      return r;
    }
    // The text goes out in three pieces and is also gathered in the result, so the cost of
    // handling streamed text is part of each of these turns.
    for (const char* piece : {"Vou ", "listar ", "a pasta."}) {
      r.text += piece;
      on.on_text(piece);
    }
    // The call number makes the id differ on each turn: c1, c2 and so on.
    r.tool_calls.push_back({"c" + std::to_string(calls_), "dir_list", {{"path", "."}}});
    r.usage = {1000, 50, 800, 200};
    return r;
  }
  std::vector<std::string> list_models() override { return {}; }

 private:
  int turns_;
  int calls_ = 0;
};

// One object plays the engine's four host roles and answers from memory, with no disk, network or
// waiting, so the time measured is the engine's own. Its only state is the event count.
class NullHost final : public engine::EventSink,
                       public engine::Staging,
                       public engine::Workspace,
                       public engine::RunControl {
 public:
  void emit(json) override { ++events; }
  void add_turn(const std::string&, const json&) override {}
  void update_task(const json&) override {}
  // Reports a change as applied at once, so a run never stops for a review.
  engine::Decision submit(const engine::ChangeRequest&) override {
    return {"applied", "", "", "", ""};
  }
  std::string ask(const engine::Question&) override { return "Continuar"; }
  std::optional<std::string> read(const std::string&) override { return std::string(2000, 'x'); }
  // The same 30 entries on each call, so each listing turn adds a tool result of equal size to the
  // conversation.
  std::vector<engine::FileInfo> list(const std::string& dir) override {
    std::vector<engine::FileInfo> out;
    for (int i = 0; i < 30; ++i) {
      out.push_back({"arquivo" + std::to_string(i) + ".txt", dir + "/arquivo" + std::to_string(i),
                     false, 1234});
    }
    return out;
  }
  engine::ShellResult run_shell(const std::string&, const std::string&) override { return {}; }
  std::vector<std::string> take_messages() override { return {}; }
  void checkpoint() override {}
  bool cancelled() const noexcept override { return false; }
  long events = 0;
};

// Runs one whole task against InstantModel and NullHost and divides the wall time by the number of
// turns. The closing task_complete turn is counted as a turn too.
void overhead(int turns) {
  NullHost host;
  // The same host fills the four places and must outlive the run.
  engine::RunEnv env{host, host, host, host, {}};
  env.settings.scope_root = "/pasta";
  // One more than the model needs, so the run ends by task_complete and not by reaching the turn
  // limit.
  env.settings.max_turns = turns + 1;
  engine::Agent agent(
      [turns](const engine::ModelProfile&) { return std::make_unique<InstantModel>(turns); });
  auto t0 = Clock::now();
  agent.run(env);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("engine overhead: %d turns in %.1f ms -> %.3f ms per turn (%ld events)\n", turns, ms,
              ms / turns, host.events);
}

// ---- 2. token to subscribed client ----------------------------------------------

constexpr int kTokens = 60;
// Must match the length of what PacedModel prints with "t%04d ", because on_sse works out the
// token's number from the length of the text.
constexpr int kTokenChars = 6;  // "t0000 "

// Shared by the model, which fills sent, and the HTTP reader, which fills latency_ms, on different
// threads. The mutex guards both vectors while the stream runs. sent has its full size from the
// start, so a token's number is its index.
struct Stamps {
  std::mutex mutex;
  std::vector<Clock::time_point> sent = std::vector<Clock::time_point>(kTokens);
  std::vector<double> latency_ms;
  std::atomic<bool> subscribed{false};
};

class PacedModel final : public engine::Provider {
 public:
  explicit PacedModel(Stamps& s) : s_(s) {}
  // The first call streams the numbered tokens and returns no tool call. A further call on the
  // same object only ends the task.
  engine::ChatResult chat(const engine::ChatRequest&, const engine::StreamHandler& on,
                          const engine::CancelCheck&) override {
    engine::ChatResult r;
    if (done_) {
      r.tool_calls.push_back({"c", "task_complete", {{"summary", "ok"}, {"criticidade", "baixa"}}});
      return r;
    }
    done_ = true;
    // The task starts before the client connects, so the tokens wait for a subscriber, for at most
    // 200 * 10 ms = 2 s. After that they are sent anyway.
    for (int i = 0; i < 200 && !s_.subscribed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < kTokens; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      char piece[16];
      std::snprintf(piece, sizeof piece, "t%04d ", i);
      {
        // Stamped just before the engine gets the token, so its own handling counts in the
        // latency. The lock ends before on_text, or on_sse could be held up waiting for it and the
        // figure would grow.
        std::lock_guard lock(s_.mutex);
        s_.sent[i] = Clock::now();
      }
      r.text += piece;
      on.on_text(piece);
    }
    return r;
  }
  std::vector<std::string> list_models() override { return {}; }

 private:
  Stamps& s_;
  bool done_ = false;
};

// pending keeps the unfinished end of a line between callbacks, since curl delivers chunks that
// may break anywhere.
struct Reader {
  Stamps* stamps;
  std::string pending;
};

// curl's write callback: it cuts the stream into lines, picks out the `__stream__` events and
// records how long after its sending each token arrived.
size_t on_sse(char* ptr, size_t size, size_t n, void* user) {
  auto* r = static_cast<Reader*>(user);
  // Taken before any parsing, and shared by the events of this chunk, so the reader's own work
  // stays out of the latency.
  auto now = Clock::now();
  // Any first bytes count as subscribed, whatever event they carry, and this releases PacedModel's
  // wait.
  r->stamps->subscribed = true;
  r->pending.append(ptr, size * n);
  for (auto nl = r->pending.find('\n'); nl != std::string::npos; nl = r->pending.find('\n')) {
    std::string line = r->pending.substr(0, nl);
    r->pending.erase(0, nl + 1);
    if (line.rfind("data: ", 0) != 0) continue;
    // Parsing without exceptions: bad JSON gives a discarded value, which is not an object, and
    // the line is passed over.
    json e = json::parse(line.substr(6), nullptr, false);
    if (!e.is_object() || e.value("tool_name", "") != "__stream__") continue;
    const std::string text = e["detail"].value("text", "");
    // The text is taken as everything streamed so far, so its length tells the newest token: 18
    // characters give 18 / 6 - 1 = 2, the token "t0002 ". If one event brings several tokens, only
    // the last is measured. An empty text gives -1 and is skipped.
    const int index = static_cast<int>(text.size()) / kTokenChars - 1;
    if (index < 0 || index >= kTokens) continue;
    std::lock_guard lock(r->stamps->mutex);
    r->stamps->latency_ms.push_back(
        std::chrono::duration<double, std::milli>(now - r->stamps->sent[index]).count());
  }
  // curl aborts the transfer unless the callback reports the whole chunk as taken.
  return size * n;
}

void stream_latency() {
  Stamps stamps;
  zavo::cloud::CloudOverrides overrides;
  overrides.sources = [](zavo::cloud::Database&, const std::string&) {
    zavo::cloud::EngineSources sources;
    sources.profile = [](const std::string&) {
      engine::ModelProfile p;
      p.base_url = "http://127.0.0.1:1/";
      return std::optional<engine::ModelProfile>(p);
    };
    return sources;
  };
  // PacedModel replaces the provider for the profile above and produces its tokens in this
  // process, so its chat makes no request to the profile's address.
  overrides.providers = [&stamps](const engine::ModelProfile&) {
    return std::make_unique<PacedModel>(stamps);
  };
  zavo::cloud::test::TestCloud cloud(std::move(overrides));
  std::string token = cloud.sign_up("bench@exemplo.com.br");
  zavo::cloud::test::TempDir folder;
  cloud.set_scope(token, folder.path);
  auto r = cloud.call("POST", "/api/tasks", json{{"description", "bench"}}, token);
  const std::string id = r.j.value("task_id", "");

  Reader reader{&stamps, {}};
  CURL* c = curl_easy_init();
  const std::string url = cloud.url("/api/tasks/" + id + "/events?token=" + token);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_sse);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reader);
  // Puts an upper limit on a stream that stays open. The tokens need about 60 * 50 ms = 3 s, after
  // a wait of at most 2 s for the subscriber.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  // Blocks until the stream ends or times out, with on_sse running on this thread. That is why
  // latency_ms can be read afterwards without the lock.
  curl_easy_perform(c);
  curl_easy_cleanup(c);

  auto& v = stamps.latency_ms;
  // The percentiles and the maximum below need at least one value.
  if (v.empty()) {
    std::printf("token to client: no __stream__ events received\n");
    return;
  }
  // The percentiles are picked by position, so the values must be in order. With 60 of them p50 is
  // v[30] and p95 is v[57], as 60 * 95 / 100 = 57.
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  std::printf(
      "token to subscribed client (%zu tokens, 50 ms apart): mean %.2f ms, p50 %.2f ms, p95 %.2f "
      "ms, max %.2f ms (target < 10 ms)\n",
      v.size(), sum / static_cast<double>(v.size()), v[v.size() / 2],
      v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back());
}

}  // namespace

int main() {
  // Done before the service and its threads exist, as global set-up in libcurl is not thread-safe
  // in every build.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Two lengths, so a cost per turn that grows with the conversation shows as a higher figure for
  // 200 turns than for 50.
  overhead(50);
  overhead(200);
  stream_latency();
  return 0;
}
