/*
 * Exposes tasks, their live events and their staged changes over HTTP. Each handler first resolves
 * the account and then checks its input, so a refused request reaches neither the runtime nor the
 * change service. Work on a run goes to the runtime, decisions go to the change service, and plain
 * reads go to the task store. The events route is the exception to simple request and reply: it
 * picks a cursor, then ties a hub subscription to a push stream that lives until the final event
 * or the client's departure.
 */
#include "tasks/task_routes.hpp"

#include <atomic>

#include "accounts/field_rules.hpp"
#include "util/domain_routes.hpp"
#include "util/text.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

// One task's events as server-sent events, from a cursor on; ends after the
// event that finishes the run.
class TaskEventStream final : public std::enable_shared_from_this<TaskEventStream> {
 public:
  TaskEventStream(EventHub& hub, std::string task_id, std::int64_t after)
      : hub_(hub), task_id_(std::move(task_id)), after_(after) {}

  // Subscribing replays the stored events on this thread, so `write`, and even `close`, can run
  // before this method returns. The hub gets only a weak pointer, so a subscription never keeps
  // the stream alive.
  void start(const std::function<void(std::string)>& write, const std::function<void()>& close) {
    std::weak_ptr<TaskEventStream> weak = shared_from_this();
    subscription_ = hub_.subscribe(task_id_, after_, [write, close, weak](const StoredEvent& e) {
      auto self = weak.lock();
      // Events after the final one are dropped, which matters when a replay holds a finished run
      // followed by newer events.
      if (!self || self->finished_) return;
      // The id is the sequence number, which a browser sends back as Last-Event-ID when it
      // reconnects. The JSON is dumped without indentation, so it fits the single data line, and
      // the blank line ends the message.
      write("id: " + std::to_string(e.seq) + "\nevent: task_event\ndata: " + e.data + "\n\n");
      if (e.final) {
        self->finished_ = true;
        close();
      }
    });
  }

  // Takes the topic's lock, so it waits for a delivery in progress and no callback runs after it
  // returns. It must not be called from inside an event callback, which already runs under that
  // lock.
  void stop() { hub_.unsubscribe(task_id_, subscription_); }

 private:
  EventHub& hub_;
  std::string task_id_;
  std::int64_t after_;
  std::uint64_t subscription_ = 0;
  std::atomic<bool> finished_{false};
};

// Returns -1 for anything but 1 to 18 decimal digits, signs and spaces included. Eighteen nines
// still fit in 64 bits, so the sum cannot overflow, and a valid value is never negative.
std::int64_t parse_cursor(const std::string& raw) {
  if (raw.empty() || raw.size() > 18) return -1;
  std::int64_t v = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

json require_task(TaskStore& tasks, const std::string& user, const std::string& id) {
  auto t = tasks.get(user, id);
  if (!t) throw http::HttpError(404, "Tarefa não encontrada.");
  return *t;
}

}  // namespace

// Each handler keeps its own copy of the dependencies, which refer to the services; those must
// outlive the router.
void register_task_routes(http::Router& router, const TaskDeps& d) {
  DomainRoutes r(router);
  r.add("POST", "/api/tasks", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    json body = http::parse_json_object(req);
    std::string description = trim(http::require_string(body, "description", "descrição"));
    // The text was trimmed first, so a description of spaces alone is refused here too.
    if (description.empty()) throw http::HttpError(400, "Descreva a tarefa.");
    if (!multiline_text_valid(description)) {
      throw http::HttpError(400, "A descrição não pode ter caracteres de controle.");
    }
    // The limit counts bytes, not characters: an accented letter in UTF-8 takes two. Exactly
    // 200000 bytes still pass.
    if (description.size() > 200000) throw http::HttpError(413, "A descrição é longa demais.");
    auto continue_id = http::optional_string(body, "continue_task_id");
    std::string task_id;
    // An empty continue_task_id counts as absent and creates a new task.
    if (continue_id && !continue_id->empty()) {
      // Checked before the turn is appended, so a message cannot be added to a task this user does
      // not have.
      require_task(d.tasks, u.id, *continue_id);
      task_id = *continue_id;
    } else {
      NewTask t;
      t.description = description;
      t.module_id = http::optional_string(body, "module_id");
      t.procedure_id = http::optional_string(body, "procedure_id");
      t.reasoning_override = http::optional_bool(body, "reasoning_override");
      // The work folder is noted only when a task is created; continuing one does not update it
      // here.
      if (auto scope = d.scopes.get(u.id)) t.scope_root_path = scope->root_path;
      task_id = d.tasks.create(u.id, t);
    }
    // The turn is stored before the run is submitted, so a run that starts at once already finds
    // the request in the chat.
    d.tasks.append_turn(task_id, "user",
                        json::array({json{{"type", "text"}, {"text", description}}}));
    d.runtime.submit(u.id, task_id, description);
    return http::json_response(json{{"task_id", task_id}});
  });

  r.add("GET", "/api/tasks", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    // The tag is an argument, so it is read before the list is built. A write in between leaves an
    // old tag on a newer list, and the next poll simply fetches it again. When the client's tag
    // matches, the list is not queried at all.
    return conditional_list(req, d.versions.tag(u.id, "tasks"), [&] { return d.tasks.list(u.id); });
  });

  r.add("GET", "/api/tasks/resumo-recentes", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    int limit = 5;
    std::string raw = req.query_value("limite").value_or("");
    if (!raw.empty()) {
      // A malformed number becomes -1 and fails the same range check: "abc" and "0" both give 400,
      // while an absent or empty value keeps the default of 5.
      std::int64_t v = parse_cursor(raw);
      if (v < 1 || v > 100) throw http::HttpError(400, "O limite deve estar entre 1 e 100.");
      limit = static_cast<int>(v);
    }
    return http::json_response(d.tasks.recent_summary(u.id, limit));
  });

  r.add("GET", "/api/tasks/buscar", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    return http::json_response(d.tasks.search(u.id, req.query_value("q").value_or(""),
                                              req.query_value("pasta").value_or("")));
  });

  r.add("GET", "/api/tasks/{id}", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    return http::json_response(require_task(d.tasks, u.id, req.params.at("id")));
  });

  r.add("DELETE", "/api/tasks/{id}", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    // The runtime's forget takes no user, so this lookup is what ties the task to the account.
    require_task(d.tasks, u.id, req.params.at("id"));
    d.runtime.forget(req.params.at("id"));
    d.tasks.remove(u.id, req.params.at("id"));
    return http::json_response({{"ok", true}});
  });

  r.add("GET", "/api/tasks/{id}/chat", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    auto chat = d.tasks.chat(u.id, req.params.at("id"));
    if (!chat) throw http::HttpError(404, "Tarefa não encontrada.");
    return http::json_response(*chat);
  });

  r.add("DELETE", "/api/tasks/{id}/chat/{turn_id}", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    // Looking up the task first lets the client tell a missing task from a missing message.
    require_task(d.tasks, u.id, req.params.at("id"));
    if (!d.tasks.delete_turn(u.id, req.params.at("id"), req.params.at("turn_id"))) {
      throw http::HttpError(404, "Mensagem não encontrada.");
    }
    return http::json_response({{"ok", true}});
  });

  r.add("POST", "/api/tasks/{id}/pause", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    // The reply confirms the request, not that work has stopped: a run blocks at its next
    // checkpoint.
    d.runtime.pause(u.id, req.params.at("id"));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/tasks/{id}/resume", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    d.runtime.resume(u.id, req.params.at("id"));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/tasks/{id}/cancel", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    d.runtime.cancel(u.id, req.params.at("id"));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/tasks/{id}/audit", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    require_task(d.tasks, u.id, req.params.at("id"));
    d.runtime.audit(u.id, req.params.at("id"));
    return http::json_response({{"ok", true}});
  });

  r.add("GET", "/api/tasks/{id}/events", [d](const http::Request& req) -> http::Reply {
    auto u = d.accounts.require_user(req, true);
    // This status is a snapshot. If the run finishes just afterwards, a stream is still opened,
    // and the replay delivers the final event and closes it when that event lies past the cursor.
    json task = require_task(d.tasks, u.id, req.params.at("id"));
    std::string last = req.header("last-event-id");
    std::optional<std::int64_t> audit_start = d.runtime.audit_cursor(req.params.at("id"));
    // The client's own position wins, then the start of a running audit, then the start of the
    // latest run. A reconnect with "57" continues at the next event even during an audit. Starting
    // an audit at its own cursor avoids replaying the earlier run's final event, which would end
    // the stream at once.
    std::int64_t cursor = !last.empty() ? parse_cursor(last)
                          : audit_start ? *audit_start
                                        : d.tasks.latest_run_cursor(req.params.at("id"));
    // A malformed header is refused instead of being taken as a replay from the beginning.
    if (cursor < 0) throw http::HttpError(400, "Last-Event-ID inválido.");
    // A finished task with nothing newer ends the stream, unless an audit of
    // it is running and has yet to say anything.
    if (!audit_start && task_status::is_terminal(task["status"].get<std::string>()) &&
        d.tasks.events_after(req.params.at("id"), cursor).empty()) {
      // Nothing more will come; 204 also stops the browser from reconnecting.
      http::Response none;
      none.status = 204;
      return none;
    }
    // Fed by the hub's publishers and written by the server's event loop: an
    // open stream holds no thread.
    auto stream = std::make_shared<TaskEventStream>(d.hub, req.params.at("id"), cursor);
    http::PushStream res;
    res.headers["Content-Type"] = "text/event-stream; charset=utf-8";
    res.headers["Cache-Control"] = "no-cache";
    // Asks a reverse proxy that honours this header not to buffer, so events arrive as they
    // happen.
    res.headers["X-Accel-Buffering"] = "no";
    // A line starting with a colon is a comment in server-sent events: clients ignore it, but it
    // keeps an idle connection in use.
    res.heartbeat = ": keep-alive\n\n";
    // Subscribing waits until the sink exists, since the replay writes to it immediately. These
    // two handlers also hold the strong references that keep the stream alive.
    res.on_open = [stream](const std::shared_ptr<http::StreamSink>& sink) {
      stream->start([sink](std::string chunk) { sink->push(std::move(chunk)); },
                    [sink] { sink->finish(); });
    };
    res.on_close = [stream] { stream->stop(); };
    return res;
  });
}

void register_change_routes(http::Router& router, const TaskDeps& d) {
  DomainRoutes r(router);
  r.add("GET", "/api/staged", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    // Tags are kept per list name, so this one is versioned apart from the task list.
    return conditional_list(req, d.versions.tag(u.id, "staged"),
                            [&] { return d.changes.list(u.id); });
  });
  r.add("POST", "/api/staged/approve-batch", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    json body = http::parse_json_object(req);
    std::string task_id = http::require_string(body, "task_id", "task_id");
    return http::json_response(
        d.changes.approve_batch(u.id, task_id, http::optional_string(body, "tool_name")));
  });
  r.add("POST", "/api/staged/{id}/approve", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    // The body is parsed before the service is called, so a malformed request decides nothing.
    json body = http::parse_json_object(req);
    d.changes.approve(u.id, req.params.at("id"), http::optional_string(body, "comment"));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/staged/{id}/reject", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    json body = http::parse_json_object(req);
    d.changes.reject(u.id, req.params.at("id"), http::optional_string(body, "reason"));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/staged/{id}/revert", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    d.changes.revert(u.id, req.params.at("id"));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/questions/{id}/answer", [d](const http::Request& req) {
    auto u = d.accounts.require_user(req);
    json body = http::parse_json_object(req);
    // The id is the change_id that RunContext::ask publishes with its question, and the choice is
    // required, unlike the comment or reason of the other decisions.
    d.changes.answer(u.id, req.params.at("id"), http::require_string(body, "choice", "resposta"));
    return http::json_response({{"ok", true}});
  });
}

}  // namespace zavo::cloud
