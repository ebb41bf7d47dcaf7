#include "channel/remote_links.hpp"

#include <thread>

#include "channel/channel_hub.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

using namespace std::chrono_literals;

// Announcement topics: a call for the instance holding the link, and its answer.
const std::string kCallTopic = "canal>";
const std::string kAnswerTopic = "canal<";
const char* const kLinkDown = "O Zavo deste computador não está conectado.";
const char* const kNoAnswer = "O Zavo deste computador não respondeu a tempo.";
// Calls nobody collected (their caller died) are removed after this long.
constexpr std::int64_t kAbandonedMs = std::int64_t{10} * 60 * 1000;

bool has_prefix(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

RemoteLinks::RemoteLinks(Database& db, InstanceIdentity self, Announce announce, LocalLink local)
    : db_(db), self_(std::move(self)), announce_(std::move(announce)), local_(std::move(local)) {}

RemoteLinks::~RemoteLinks() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  cv_.wait_for(lock, 5s, [this] { return serving_ == 0; });
}

void RemoteLinks::linked_here(const std::string& user_id) {
  try {
    db_.execute(
        "INSERT INTO worker_links (user_id, instance_id) VALUES (?, ?) ON CONFLICT (user_id) DO "
        "UPDATE SET instance_id = excluded.instance_id",
        {user_id, self_.id});
  } catch (const std::exception& e) {
    log::warn("worker_link_not_shared", {{"user_id", user_id}, {"error", e.what()}});
  }
}

void RemoteLinks::unlinked_here(const std::string& user_id) {
  try {
    db_.execute("DELETE FROM worker_links WHERE user_id = ? AND instance_id = ?",
                {user_id, self_.id});
  } catch (const std::exception& e) {
    // The row names this instance, which others stop trusting once it dies.
    log::warn("worker_unlink_not_shared", {{"user_id", user_id}, {"error", e.what()}});
  }
}

std::optional<std::string> RemoteLinks::holder(const std::string& user_id) {
  auto r = db_.query_one(
      "SELECT l.instance_id FROM worker_links l JOIN service_instances i ON i.id = l.instance_id "
      "WHERE l.user_id = ? AND l.instance_id <> ? AND i.heartbeat_ms >= ?",
      {user_id, self_.id, self_.alive_since_ms()});
  if (!r) return std::nullopt;
  return r->text(0);
}

bool RemoteLinks::held_elsewhere(const std::string& user_id) {
  try {
    return holder(user_id).has_value();
  } catch (const std::exception& e) {
    log::warn("worker_link_lookup_failed", {{"user_id", user_id}, {"error", e.what()}});
    return false;
  }
}

std::optional<json> RemoteLinks::answer_of(const std::string& call_id) {
  auto r = db_.query_one("SELECT answer FROM channel_calls WHERE id = ?", {call_id});
  if (!r || !r->opt_text(0)) return std::nullopt;
  json answer = json::parse(*r->opt_text(0), nullptr, false);
  if (!answer.is_object()) answer = json{{"ok", false}, {"falha", kLinkDown}};
  return answer;
}

json RemoteLinks::call(const std::string& user_id, const json& request,
                       std::chrono::milliseconds timeout) {
  auto at = holder(user_id);
  if (!at) throw std::runtime_error(kLinkDown);
  std::string id = crypto::random_id();
  db_.execute(
      "INSERT INTO channel_calls (id, instance_id, user_id, request, timeout_ms, taken, "
      "created_ms) VALUES (?, ?, ?, ?, ?, 0, ?)",
      {id, *at, user_id, request.dump(), static_cast<std::int64_t>(timeout.count()), now_ms()});
  {
    std::lock_guard lock(mutex_);
    answered_.erase(id);
    waiting_.insert(id);
  }
  announce_(kCallTopic + id);
  auto forget = [&] {
    {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      answered_.erase(id);
    }
    db_.execute("DELETE FROM channel_calls WHERE id = ?", {id});
  };
  // The holder ends its own call at `timeout`; a little more lets its answer,
  // not this wait, report that.
  const auto deadline = std::chrono::steady_clock::now() + timeout + 5s;
  auto next_check = std::chrono::steady_clock::now() + 1s;
  std::optional<json> answer;
  while (!(answer = answer_of(id))) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      forget();
      throw std::runtime_error(kNoAnswer);
    }
    if (now >= next_check) {
      next_check = now + 1s;
      // The holder died or the worker left it: the call will not be run.
      if (!holder(user_id)) {
        forget();
        throw std::runtime_error(kLinkDown);
      }
    }
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 200ms, [&] { return answered_.contains(id) || stopping_; });
    if (stopping_) {
      lock.unlock();
      forget();
      throw std::runtime_error(kLinkDown);
    }
  }
  forget();
  if (answer->value("ok", false)) {
    return answer->contains("resultado") ? (*answer)["resultado"] : json::object();
  }
  if (answer->contains("status") && (*answer)["status"].is_number_integer()) {
    throw ChannelError((*answer)["status"].get<int>(), answer->value("erro", ""));
  }
  throw std::runtime_error(answer->value("falha", std::string(kLinkDown)));
}

bool RemoteLinks::heard(const std::string& topic) {
  if (has_prefix(topic, kCallTopic)) {
    serve(topic.substr(kCallTopic.size()));
    return true;
  }
  if (has_prefix(topic, kAnswerTopic)) {
    std::string id = topic.substr(kAnswerTopic.size());
    std::lock_guard lock(mutex_);
    if (waiting_.contains(id)) {
      answered_.insert(id);
      cv_.notify_all();
    }
    return true;
  }
  if (topic.empty()) serve_pending();  // the listener came back: anything may be waiting
  return false;
}

void RemoteLinks::serve_pending() {
  try {
    db_.execute("DELETE FROM channel_calls WHERE created_ms < ?", {now_ms() - kAbandonedMs});
    for (const auto& r : db_.query(
             "SELECT id FROM channel_calls WHERE instance_id = ? AND taken = 0", {self_.id})) {
      serve(r.text(0));
    }
  } catch (const std::exception& e) {
    log::warn("channel_calls_not_served", {{"error", e.what()}});
  }
}

void RemoteLinks::serve(const std::string& call_id) {
  std::optional<Row> row;
  try {
    // Taken once, by the instance it was addressed to.
    if (db_.execute("UPDATE channel_calls SET taken = 1 WHERE id = ? AND instance_id = ? AND "
                    "taken = 0",
                    {call_id, self_.id}) != 1) {
      return;
    }
    row = db_.query_one("SELECT user_id, request, timeout_ms FROM channel_calls WHERE id = ?",
                        {call_id});
  } catch (const std::exception& e) {
    log::warn("channel_call_not_taken", {{"error", e.what()}});
    return;
  }
  if (!row) return;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ++serving_;
  }
  std::thread([this, call_id, user_id = row->text(0), request = row->text(1),
               timeout = std::chrono::milliseconds(row->integer(2))] {
    json answer;
    try {
      auto link = local_(user_id);
      if (!link) throw std::runtime_error(kLinkDown);
      json req = json::parse(request);
      answer = json{{"ok", true}, {"resultado", link->call(std::move(req), timeout)}};
    } catch (const ChannelError& e) {
      answer = json{{"ok", false}, {"status", e.status()}, {"erro", e.what()}};
    } catch (const std::exception& e) {
      answer = json{{"ok", false}, {"falha", e.what()}};
    }
    try {
      db_.execute("UPDATE channel_calls SET answer = ? WHERE id = ?", {answer.dump(), call_id});
      announce_(kAnswerTopic + call_id);
    } catch (const std::exception& e) {
      log::warn("channel_answer_not_stored", {{"error", e.what()}});
    }
    std::lock_guard lock(mutex_);
    --serving_;
    cv_.notify_all();
  }).detach();
}

}  // namespace zavo::cloud
