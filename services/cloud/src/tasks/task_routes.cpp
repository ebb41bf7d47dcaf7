#include "tasks/task_routes.hpp"

#include <atomic>

#include "util/text.hpp"

namespace zavo::cloud {

namespace {

// One task's events as server-sent events, from a cursor on; ends after the
// event that finishes the run.
class TaskEventStream final : public StreamBody,
                              public std::enable_shared_from_this<TaskEventStream> {
 public:
  TaskEventStream(EventHub& hub, std::string task_id, std::int64_t after)
      : hub_(hub), task_id_(std::move(task_id)), after_(after) {}

  void start(std::function<void(std::string)> write, std::function<void()> close) override {
    std::weak_ptr<TaskEventStream> weak = shared_from_this();
    subscription_ = hub_.subscribe(task_id_, after_, [write, close, weak](const StoredEvent& e) {
      auto self = weak.lock();
      if (!self || self->finished_) return;
      write("id: " + std::to_string(e.seq) + "\nevent: task_event\ndata: " + e.data + "\n\n");
      if (e.final) {
        self->finished_ = true;
        close();
      }
    });
  }

  void stop() override { hub_.unsubscribe(task_id_, subscription_); }
  [[nodiscard]] bool event_driven() const override { return true; }

 private:
  EventHub& hub_;
  std::string task_id_;
  std::int64_t after_;
  std::uint64_t subscription_ = 0;
  std::atomic<bool> finished_{false};
};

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
  if (!t) throw ApiError(404, "Tarefa não encontrada.");
  return *t;
}

}  // namespace

void register_task_routes(Router& r, const TaskDeps& d) {
  r.add("POST", "/api/tasks", [d](const ApiRequest& req, const PathParams&) {
    auto u = d.accounts.require_user(req);
    json body = parse_json_body(req);
    std::string description = trim(require_string(body, "description", "descrição"));
    if (description.empty()) throw ApiError(422, "Descreva a tarefa.");
    if (description.size() > 200000) throw ApiError(413, "A descrição é longa demais.");
    auto continue_id = optional_string(body, "continue_task_id");
    std::string task_id;
    if (continue_id && !continue_id->empty()) {
      require_task(d.tasks, u.id, *continue_id);
      task_id = *continue_id;
    } else {
      NewTask t;
      t.description = description;
      t.module_id = optional_string(body, "module_id");
      t.procedure_id = optional_string(body, "procedure_id");
      t.reasoning_override = optional_bool(body, "reasoning_override");
      if (auto scope = d.scopes.get(u.id)) t.scope_root_path = scope->root_path;
      task_id = d.tasks.create(u.id, t);
    }
    d.tasks.append_turn(task_id, "user",
                        json::array({json{{"type", "text"}, {"text", description}}}));
    d.runtime.submit(u.id, task_id, description);
    return ApiResponse::of(json{{"task_id", task_id}});
  });

  r.add("GET", "/api/tasks", [d](const ApiRequest& req, const PathParams&) {
    auto u = d.accounts.require_user(req);
    return ApiResponse::of(d.tasks.list(u.id));
  });

  r.add("GET", "/api/tasks/resumo-recentes", [d](const ApiRequest& req, const PathParams&) {
    auto u = d.accounts.require_user(req);
    int limit = 5;
    std::string raw = req.query_param("limite");
    if (!raw.empty()) {
      std::int64_t v = parse_cursor(raw);
      if (v < 1 || v > 100) throw ApiError(422, "O limite deve estar entre 1 e 100.");
      limit = static_cast<int>(v);
    }
    return ApiResponse::of(d.tasks.recent_summary(u.id, limit));
  });

  r.add("GET", "/api/tasks/buscar", [d](const ApiRequest& req, const PathParams&) {
    auto u = d.accounts.require_user(req);
    return ApiResponse::of(d.tasks.search(u.id, req.query_param("q"), req.query_param("pasta")));
  });

  r.add("GET", "/api/tasks/{id}", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    return ApiResponse::of(require_task(d.tasks, u.id, p.at("id")));
  });

  r.add("DELETE", "/api/tasks/{id}", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    require_task(d.tasks, u.id, p.at("id"));
    d.runtime.forget(p.at("id"));
    d.tasks.remove(u.id, p.at("id"));
    return ApiResponse::ok();
  });

  r.add("GET", "/api/tasks/{id}/chat", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    auto chat = d.tasks.chat(u.id, p.at("id"));
    if (!chat) throw ApiError(404, "Tarefa não encontrada.");
    return ApiResponse::of(*chat);
  });

  r.add("DELETE", "/api/tasks/{id}/chat/{turn_id}",
        [d](const ApiRequest& req, const PathParams& p) {
          auto u = d.accounts.require_user(req);
          require_task(d.tasks, u.id, p.at("id"));
          if (!d.tasks.delete_turn(u.id, p.at("id"), p.at("turn_id"))) {
            throw ApiError(404, "Mensagem não encontrada.");
          }
          return ApiResponse::ok();
        });

  r.add("POST", "/api/tasks/{id}/pause", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    d.runtime.pause(u.id, p.at("id"));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/tasks/{id}/resume", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    d.runtime.resume(u.id, p.at("id"));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/tasks/{id}/cancel", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    d.runtime.cancel(u.id, p.at("id"));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/tasks/{id}/audit", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    require_task(d.tasks, u.id, p.at("id"));
    d.runtime.audit(u.id, p.at("id"));
    return ApiResponse::ok();
  });

  r.add("GET", "/api/tasks/{id}/events", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req, true);
    json task = require_task(d.tasks, u.id, p.at("id"));
    std::string last = req.header("last-event-id");
    std::optional<std::int64_t> audit_start = d.runtime.audit_cursor(p.at("id"));
    std::int64_t cursor = !last.empty() ? parse_cursor(last)
                          : audit_start ? *audit_start
                                        : d.tasks.latest_run_cursor(p.at("id"));
    if (cursor < 0) throw ApiError(400, "Last-Event-ID inválido.");
    // A finished task with nothing newer ends the stream, unless an audit of
    // it is running and has yet to say anything.
    if (!audit_start && task_status::is_terminal(task["status"].get<std::string>()) &&
        d.tasks.events_after(p.at("id"), cursor).empty()) {
      // Nothing more will come; 204 also stops the browser from reconnecting.
      ApiResponse none;
      none.status = 204;
      none.content_type.clear();
      return none;
    }
    ApiResponse res;
    res.content_type = "text/event-stream; charset=utf-8";
    res.headers.emplace_back("Cache-Control", "no-cache");
    res.headers.emplace_back("X-Accel-Buffering", "no");
    res.stream = std::make_shared<TaskEventStream>(d.hub, p.at("id"), cursor);
    return res;
  });
}

void register_change_routes(Router& r, const TaskDeps& d) {
  r.add("GET", "/api/staged", [d](const ApiRequest& req, const PathParams&) {
    auto u = d.accounts.require_user(req);
    return ApiResponse::of(d.changes.list(u.id));
  });
  r.add("POST", "/api/staged/approve-batch", [d](const ApiRequest& req, const PathParams&) {
    auto u = d.accounts.require_user(req);
    json body = parse_json_body(req);
    std::string task_id = require_string(body, "task_id", "task_id");
    return ApiResponse::of(
        d.changes.approve_batch(u.id, task_id, optional_string(body, "tool_name")));
  });
  r.add("POST", "/api/staged/{id}/approve", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    json body = parse_json_body(req);
    d.changes.approve(u.id, p.at("id"), optional_string(body, "comment"));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/staged/{id}/reject", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    json body = parse_json_body(req);
    d.changes.reject(u.id, p.at("id"), optional_string(body, "reason"));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/staged/{id}/revert", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    d.changes.revert(u.id, p.at("id"));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/questions/{id}/answer", [d](const ApiRequest& req, const PathParams& p) {
    auto u = d.accounts.require_user(req);
    json body = parse_json_body(req);
    d.changes.answer(u.id, p.at("id"), require_string(body, "choice", "resposta"));
    return ApiResponse::ok();
  });
}

}  // namespace zavo::cloud
