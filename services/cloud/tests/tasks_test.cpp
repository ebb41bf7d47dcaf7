/*
 * Runs the whole service in-process with scripted runners and checks tasks through the HTTP API,
 * and in places straight through the task store. A typical test signs up a fresh account, creates
 * a task, polls its status until the run ends, then reads the chat, the task list or the event
 * stream. The runner decides what a run emits and how it ends, and the service surrounds that with
 * a "running" event and a final status event, which the event counts below include. Each test
 * builds its own TestCloud, so accounts, tasks and event numbers start anew and no test depends on
 * another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;

// These four statuses end a run. States such as "paused" or "awaiting_confirmation" are left out
// on purpose, so wait_status keeps polling through them.
bool finished(const std::string& s) {
  return s == "done" || s == "error" || s == "cancelled" || s == "partial";
}

// A runner that reports one tool step and an answer, then finishes.
std::shared_ptr<TaskRunner> simple_runner() {
  // The counts in several tests rest on this script: one agent turn beside the user's gives a chat
  // of two, and one emitted event between "running" and "done" gives a stream of three. Adding a
  // step here changes both.
  return std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    // Takes the user's text for this run, including a continuation's. The at(0) below throws if a
    // run starts without a message, which would end the task as an error.
    auto msgs = ctx.take_messages();
    ctx.emit(
        json{{"tool_name", "read_file"}, {"status", "running"}, {"detail", {{"path", "a.txt"}}}});
    ctx.add_turn("agent", json::array({json{{"type", "text"}, {"text", "Feito: " + msgs.at(0)}}}));
    // These figures come back under "performance" in the task list, where the first test looks for
    // the 42.
    ctx.update_task(json{{"performance", {{"total_tokens", 42}, {"total_turns", 1}}}});
    // The second field travels in the "detail" of the final event, not in the chat.
    return RunOutcome{"done", json{{"completion_verified", true}}};
  });
}

// Creates a task, or continues one when `extra` names it, and returns the id the service answers
// with.
std::string create_task(TestCloud& cloud, const std::string& token, const std::string& text,
                        const json& extra = json::object()) {
  json body{{"description", text},
            {"module_id", nullptr},
            {"continue_task_id", nullptr},
            {"procedure_id", nullptr},
            {"reasoning_override", nullptr}};
  // Keys in `extra` replace the defaults: passing {"continue_task_id", id} overwrites the null
  // above, and the other nulls stay.
  body.update(extra);
  auto r = cloud.call("POST", "/api/tasks", body, token);
  // ASSERT macros need a function returning void, so a refusal is thrown instead. It stops the
  // calling test and carries the response body as its message.
  if (r.status != 200) throw std::runtime_error(r.body);
  return r.j["task_id"];
}

TEST(Tasks, CreateListGetChatAndDeleteTurn) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("tarefas@example.com");
  std::string id = create_task(cloud, token, "Resumir o relatório");
  EXPECT_EQ(cloud.wait_status(token, id, finished), "done");

  auto list = cloud.call("GET", "/api/tasks", std::nullopt, token);
  ASSERT_EQ(list.status, 200);
  // Asserted rather than expected, because the next line indexes element 0 of a const array, which
  // is undefined when the array is empty.
  ASSERT_EQ(list.j.size(), 1u);
  const json& t = list.j[0];
  EXPECT_EQ(t["id"], id);
  EXPECT_EQ(t["description"], "Resumir o relatório");
  EXPECT_TRUE(t["parent_task_id"].is_null());
  EXPECT_EQ(t["performance"]["total_tokens"], 42);
  EXPECT_FALSE(t["created_at"].get<std::string>().empty());

  auto chat = cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token);
  ASSERT_EQ(chat.j.size(), 2u);
  EXPECT_EQ(chat.j[0]["role"], "user");
  EXPECT_EQ(chat.j[0]["parts"][0]["text"], "Resumir o relatório");
  EXPECT_EQ(chat.j[1]["role"], "agent");
  EXPECT_EQ(chat.j[1]["parts"][0]["text"], "Feito: Resumir o relatório");

  // The agent's turn is deleted twice below: the first request answers 200 and leaves the user's
  // turn alone in the chat, the second finds nothing and answers 404.
  std::string turn = chat.j[1]["id"];
  EXPECT_EQ(cloud.call("DELETE", "/api/tasks/" + id + "/chat/" + turn, std::nullopt, token).status,
            200);
  EXPECT_EQ(cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j.size(), 1u);
  EXPECT_EQ(cloud.call("DELETE", "/api/tasks/" + id + "/chat/" + turn, std::nullopt, token).status,
            404);

  EXPECT_EQ(cloud.call("DELETE", "/api/tasks/" + id, std::nullopt, token).status, 200);
  // Once deleted, the task itself is gone for its owner too, not merely hidden from the list.
  EXPECT_EQ(cloud.call("GET", "/api/tasks/" + id, std::nullopt, token).status, 404);
}

// Tries each route on a task of another account. The answer must be 404 with the text used for a
// missing task, so a caller cannot tell a foreign id from one that does not exist.
TEST(Tasks, AnotherUsersTaskIsInvisible) {
  TestCloud cloud(simple_runner());
  std::string owner = cloud.sign_up("dona@example.com");
  std::string other = cloud.sign_up("outra@example.com");
  std::string id = create_task(cloud, owner, "Segredo");
  cloud.wait_status(owner, id, finished);
  // The second account needs a task of its own, both to show that its list holds just that one and
  // to serve as the path of the mixed probe below.
  std::string own = create_task(cloud, other, "Minha");
  cloud.wait_status(other, own, finished);
  auto others = cloud.call("GET", "/api/tasks", std::nullopt, other).j;
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0]["id"], own);
  // Reads the chat afresh on each call, so the same check can run before and after the probes.
  auto chat = [&] {
    return cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, owner).j;
  };
  ASSERT_EQ(chat().size(), 2u);
  std::string turn = chat()[1]["id"];
  // `detail` has a default, so only the probe that gets past the task check has to name another
  // text. That probe uses the caller's own task with the owner's turn: the task is found, but the
  // turn does not belong to it.
  struct Probe {
    const char* method;
    std::string path;
    const char* detail = "Tarefa não encontrada.";
  };
  // The owner's turn, through the owner's task and through the other's own.
  for (const auto& p : std::vector<Probe>{
           {"DELETE", "/api/tasks/" + id + "/chat/" + turn},
           {"DELETE", "/api/tasks/" + own + "/chat/" + turn, "Mensagem não encontrada."},
           {"GET", "/api/tasks/" + id},
           {"GET", "/api/tasks/" + id + "/chat"},
           {"GET", "/api/tasks/" + id + "/events?token=" + other},
           {"POST", "/api/tasks/" + id + "/pause"},
           {"POST", "/api/tasks/" + id + "/cancel"},
           {"POST", "/api/tasks/" + id + "/audit"},
           {"DELETE", "/api/tasks/" + id}}) {
    // Status and text are both compared, and the method and path are printed, since one loop
    // covers all the probes.
    auto r = cloud.call(p.method, p.path, std::nullopt, other);
    EXPECT_EQ(r.status, 404) << p.method << " " << p.path;
    EXPECT_EQ(r.detail(), p.detail) << p.method << " " << p.path;
  }
  // The foreign id sits in the body here rather than in the path, so this covers the ownership
  // check made when a task is continued.
  auto cont = cloud.call("POST", "/api/tasks",
                         json{{"description", "continuar"}, {"continue_task_id", id}}, other);
  EXPECT_EQ(cont.status, 404);
  // A 404 alone would not show that nothing happened, so the owner checks that the task and both
  // turns outlived the delete and cancel requests.
  EXPECT_EQ(cloud.call("GET", "/api/tasks/" + id, std::nullopt, owner).status, 200);
  EXPECT_EQ(chat().size(), 2u);
  EXPECT_TRUE(cloud.call("GET", "/api/tasks/buscar?q=Segredo", std::nullopt, other).j.empty());
}

TEST(Tasks, CreateRejectsBadBodies) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("corpo@example.com");
  // The bodies cover a missing description, one made only of spaces, one of the wrong type, and a
  // valid description beside a reasoning_override that is a string.
  for (const json& body : {json::object(), json{{"description", "   "}}, json{{"description", 5}},
                           json{{"description", "ok"}, {"reasoning_override", "sim"}}}) {
    auto r = cloud.call("POST", "/api/tasks", body, token);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_FALSE(r.detail().empty());
  }
  // An unfinished JSON text has to go through http_raw, because call() takes a json value and can
  // only send a body that parses.
  EXPECT_EQ(http_raw("POST", cloud.url("/api/tasks"), "{", token).status, 400);
  // The body is valid here, so the missing token is the only reason for the 401.
  EXPECT_EQ(cloud.call("POST", "/api/tasks", json{{"description", "x"}}).status, 401);
}

// Without a runner the service still accepts the task, then ends it as "error" and explains itself
// in the chat with a turn of type "model_error". An audit, which needs an agent at once, is
// refused with 503 instead.
TEST(Tasks, WithoutAgentTheTaskEndsWithAClearError) {
  TestCloud cloud;
  std::string token = cloud.sign_up("semagente@example.com");
  std::string id = create_task(cloud, token, "Olá");
  EXPECT_EQ(cloud.wait_status(token, id, finished), "error");
  auto chat = cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token);
  ASSERT_EQ(chat.j.size(), 2u);
  EXPECT_EQ(chat.j[1]["parts"][0]["type"], "model_error");
  EXPECT_EQ(cloud.call("POST", "/api/tasks/" + id + "/audit", std::nullopt, token).status, 503);
}

class BrokenRunner final : public TaskRunner {
 public:
  // The bracketed prefix is the marker the test searches for in the user's event. If this text
  // changes, the search at the end of the test must change with it.
  RunOutcome run(RunContext&) override { throw std::runtime_error("[json.exception] interno"); }
  RunOutcome audit(RunContext&) override { return {}; }
};

TEST(Tasks, ARunThatBreaksEndsWithAReasonTheUserCanRead) {
  TestCloud cloud(std::make_shared<BrokenRunner>());
  std::string token = cloud.sign_up("quebrada@example.com");
  std::string id = create_task(cloud, token, "Olá");
  EXPECT_EQ(cloud.wait_status(token, id, finished), "error");
  // The run is already over, so the stream replays stored events. The limit of 10 is only a
  // ceiling, and the last event received is the one that reports the failure.
  auto sse = read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 10, 5s);
  ASSERT_FALSE(sse.events.empty());
  const auto& last = sse.events.back().data;
  EXPECT_EQ(last["status"], "error");
  EXPECT_EQ(last["verb_human"], "falha interna do serviço; os detalhes ficaram no registro");
  // What broke inside stays in the log, not in what the user sees.
  EXPECT_EQ(last.dump().find("json.exception"), std::string::npos);
}

TEST(TaskEvents, LateSubscriberResumeAndClose) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("sse@example.com");
  std::string id = create_task(cloud, token, "Ler a.txt");
  cloud.wait_status(token, id, finished);

  // The stream takes its token from the query string. The same address without it must answer 401,
  // as checked near the end.
  std::string url = cloud.url("/api/tasks/" + id + "/events?token=" + token);
  // The limit of 100 is far above the three events expected, so reading stops because the server
  // closes the stream and not because enough events arrived.
  auto all = read_sse(url, {}, 100, 5s);
  EXPECT_EQ(all.status, 200);
  EXPECT_TRUE(all.closed_by_server);
  ASSERT_EQ(all.events.size(), 3u);
  EXPECT_EQ(all.events[0].type, "task_event");
  EXPECT_EQ(all.events[0].data["status"], "running");
  // An empty tool_name tells the service's own status events from those a tool step emits.
  EXPECT_EQ(all.events[0].data["tool_name"], "");
  EXPECT_EQ(all.events[1].data["tool_name"], "read_file");
  EXPECT_FALSE(all.events[1].data["timestamp"].get<std::string>().empty());
  EXPECT_EQ(all.events[2].data["status"], "done");
  EXPECT_EQ(all.events[2].data["detail"]["completion_verified"], true);
  // Ids are compared as numbers, because as strings "10" would sort before "9".
  EXPECT_LT(std::stoll(all.events[0].id), std::stoll(all.events[2].id));

  // Last-Event-ID names the last event already seen, so sending the first of three ids must bring
  // back exactly the second and third.
  auto rest = read_sse(url, {"Last-Event-ID: " + all.events[0].id}, 100, 5s);
  ASSERT_EQ(rest.events.size(), 2u);
  EXPECT_EQ(rest.events[0].id, all.events[1].id);
  EXPECT_TRUE(rest.closed_by_server);

  // Everything seen: the stream answers 204 so the browser stops reconnecting.
  auto none = read_sse(url, {"Last-Event-ID: " + all.events[2].id}, 100, 5s);
  EXPECT_EQ(none.status, 204);
  EXPECT_TRUE(none.events.empty());

  EXPECT_EQ(read_sse(cloud.url("/api/tasks/" + id + "/events"), {}, 1, 2s).status, 401);
  // An id that is not a number is refused with 400 rather than read as a start from the beginning.
  EXPECT_EQ(read_sse(url, {"Last-Event-ID: abc"}, 1, 2s).status, 400);
}

TEST(TaskEvents, LiveEventsArriveInOrderAndTheStreamClosesAfterTheFinalEvent) {
  // The promise holds the run back until a reader is listening. The future is shared because
  // std::function needs a copyable callable, and a plain std::future can only be moved.
  std::promise<void> release;
  auto released = release.get_future().share();
  auto runner = std::make_shared<ScriptedRunner>([released](RunContext& ctx) {
    ctx.take_messages();
    // The wait is bounded, so the run goes on after 10 s even if the promise is never fulfilled.
    released.wait_for(10s);
    for (int i = 0; i < 20; ++i) {
      ctx.emit(json{{"tool_name", "__stream__"}, {"detail", {{"text", std::to_string(i)}}}});
    }
    return RunOutcome{};
  });
  TestCloud cloud(runner);
  std::string token = cloud.sign_up("vivo@example.com");
  std::string id = create_task(cloud, token, "Contar");
  // The lambda borrows the locals by reference. A future from std::async waits for its thread when
  // destroyed, and this one is destroyed before those locals, so an early exit from the test
  // cannot leave the reader with dangling references.
  auto reader = std::async(std::launch::async, [&] {
    return read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 1000, 10s);
  });
  // Gives the reader time to connect, so that the events reach it live. Should it connect late,
  // the stored events still make up the same count.
  std::this_thread::sleep_for(200ms);
  release.set_value();
  auto got = reader.get();
  EXPECT_TRUE(got.closed_by_server);
  // 22 is the "running" event, the 20 emitted ones and the final "done". That is why the loop
  // below reads from index 1 + i.
  ASSERT_EQ(got.events.size(), 22u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(got.events[1 + i].data["detail"]["text"], std::to_string(i));
  EXPECT_EQ(got.events.back().data["status"], "done");
}

// A continuation keeps the task's id and adds to its chat, but a new subscriber gets only the
// latest run.
TEST(TaskEvents, ContinuingAFinishedTaskStreamsOnlyTheNewRun) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("continua@example.com");
  std::string id = create_task(cloud, token, "Primeira");
  cloud.wait_status(token, id, finished);
  std::string again = create_task(cloud, token, "Segunda", json{{"continue_task_id", id}});
  EXPECT_EQ(again, id);
  // There is no wait before this read. Whether the second run is still going or has ended, the
  // stream must hold its three events and none of the first run's three.
  auto got = read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 100, 10s);
  ASSERT_EQ(got.events.size(), 3u);
  EXPECT_EQ(got.events[0].data["status"], "running");
  EXPECT_EQ(got.events[2].data["status"], "done");
  // Two runs leave two turns each, hence four, while the list still shows a single task.
  EXPECT_EQ(cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j.size(), 4u);
  EXPECT_EQ(cloud.call("GET", "/api/tasks", std::nullopt, token).j.size(), 1u);
}

// A database from before tasks kept their last event number: the upgrade
// takes the number from the stored events, so the next event follows them.
TEST(TaskEvents, NumberingGoesOnAfterTheUpgradeThatKeepsTheLastNumber) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("numero@example.com");
  std::string id = create_task(cloud, token, "Antes");
  cloud.wait_status(token, id, finished);
  TaskStore& store = cloud.app().tasks();
  std::int64_t stored = store.last_event_seq(id);
  ASSERT_GT(stored, 0);
  Database& db = cloud.app().database();
  // Dropping the column together with its migration record puts the database back to the older
  // shape. If the record stayed, migrate() would take version 9 as done and the column would be
  // missing afterwards.
  db.execute("ALTER TABLE tasks DROP COLUMN last_event_seq");
  db.execute("DELETE FROM schema_migrations WHERE version = 9");  // the one that added it
  migrate(db);
  // With simple_runner the stored number is 3, so the appended event must be number 4. Had the
  // upgrade started from zero, the new number would collide with an existing one.
  EXPECT_EQ(store.append_event(id, "{}", false), stored + 1);
  // Numbers start at 1 and leave no gaps, so the count of events after 0 equals the last number.
  EXPECT_EQ(store.events_after(id, 0).size(), static_cast<std::size_t>(stored + 1));
}

// A stream opened while runs end one after another starts before the newest
// run, never past it: there is always an event left to send.
TEST(TaskEvents, AStreamOpenedAsARunEndsStartsBeforeThatRun) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("corrida@example.com");
  std::string id = create_task(cloud, token, "Corrida");
  cloud.wait_status(token, id, finished);
  TaskStore& store = cloud.app().tasks();
  // Stops the loops in either direction: the writer sets it after 400 runs and the reader after
  // 2000 looks, so neither goes on long without the other.
  std::atomic<bool> stop{false};
  std::thread runs([&] {
    for (int i = 0; i < 400 && !stop; ++i) {
      // Each round appends a whole run, and the last argument is true only for the event that ends
      // it.
      store.append_event(id, R"({"status":"running"})", false);
      store.append_event(id, R"({"status":"done"})", true);
    }
    stop = true;
  });
  int empty = 0;
  for (int i = 0; i < 2000 && !stop; ++i) {
    // The writer may append between these two calls, which can only lengthen the list. An empty
    // result therefore means the cursor itself pointed past the newest run.
    std::int64_t cursor = store.latest_run_cursor(id);
    if (store.events_after(id, cursor).empty()) ++empty;
  }
  stop = true;
  // A std::thread destroyed while joinable terminates the program, so nothing between its start
  // and this join may leave the test early. That is why failures are counted and checked
  // afterwards.
  runs.join();
  EXPECT_EQ(empty, 0);
}

TEST(Tasks, PauseResumeAndCancelTakeEffectAtSafePoints) {
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    ctx.take_messages();
    // The loop lasts at least 5 s if left alone, which leaves room for pause, resume and cancel
    // before the run would end by itself as "done".
    for (int i = 0; i < 1000; ++i) {
      // The loop calls checkpoint() each round, so a request can take effect between two 5 ms naps
      // and never in the middle of one.
      ctx.checkpoint();
      std::this_thread::sleep_for(5ms);
    }
    return RunOutcome{};
  });
  TestCloud cloud(runner);
  std::string token = cloud.sign_up("pausa@example.com");
  std::string id = create_task(cloud, token, "Trabalho longo");
  // Each request waits for the status the previous one leads to. Pausing before the run has begun,
  // or resuming before the pause has taken hold, would test another case.
  EXPECT_EQ(cloud.wait_status(token, id, [](auto& s) { return s == "running"; }), "running");
  EXPECT_EQ(cloud.call("POST", "/api/tasks/" + id + "/pause", std::nullopt, token).status, 200);
  EXPECT_EQ(cloud.wait_status(token, id, [](auto& s) { return s == "paused"; }), "paused");
  EXPECT_EQ(cloud.call("POST", "/api/tasks/" + id + "/resume", std::nullopt, token).status, 200);
  EXPECT_EQ(cloud.wait_status(token, id, [](auto& s) { return s == "running"; }), "running");
  EXPECT_EQ(cloud.call("POST", "/api/tasks/" + id + "/cancel", std::nullopt, token).status, 200);
  EXPECT_EQ(cloud.wait_status(token, id, finished), "cancelled");
  auto events = read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 100, 5s);
  EXPECT_TRUE(events.closed_by_server);
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ(events.events.back().data["status"], "cancelled");
  // The task exists and belongs to the caller but has ended, so the answer is 409 for a conflict
  // with its state and not 404.
  EXPECT_EQ(cloud.call("POST", "/api/tasks/" + id + "/pause", std::nullopt, token).status, 409);
}

TEST(Tasks, SearchAndRecentSummary) {
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    ctx.take_messages();
    ctx.add_turn(
        "agent",
        json::array({json{{"type", "text"}, {"text", "Encontrei a Planilha de Orçamento"}}}));
    return RunOutcome{};
  });
  TestCloud cloud(runner);
  std::string token = cloud.sign_up("busca@example.com");
  // The store's create() takes the user's id, while the HTTP helpers work with the token, so the
  // id is fetched here.
  std::string user_id = cloud.call("GET", "/api/auth/me", std::nullopt, token).j["id"];
  std::string a = create_task(cloud, token, "Revisar contrato de aluguel");
  std::string b = create_task(cloud, token, "Organizar notas");
  cloud.wait_status(token, a, finished);
  cloud.wait_status(token, b, finished);
  // The child is written straight to the store under task `a`. Search must then report it under
  // "filhas" of its root and never as a group of its own.
  NewTask child;
  child.description = "Verificar cláusulas";
  child.parent_task_id = a;
  child.role_id = "critico";
  cloud.app().tasks().create(user_id, child);

  // The description has "contrato" in lower case, so this also shows that case is ignored.
  auto by_desc = cloud.call("GET", "/api/tasks/buscar?q=CONTRATO", std::nullopt, token);
  ASSERT_EQ(by_desc.j.size(), 1u);
  EXPECT_EQ(by_desc.j[0]["raiz"]["task_id"], a);
  ASSERT_EQ(by_desc.j[0]["filhas"].size(), 1u);
  EXPECT_EQ(by_desc.j[0]["filhas"][0]["role_id"], "critico");

  // A match in a child or in the chat shows the root's group; accents fold.
  auto by_child = cloud.call("GET", "/api/tasks/buscar?q=clausulas", std::nullopt, token);
  ASSERT_EQ(by_child.j.size(), 1u);
  EXPECT_EQ(by_child.j[0]["raiz"]["task_id"], a);
  // The runner gives the same answer to both tasks, so the unaccented word finds two groups
  // through their chats.
  auto by_chat = cloud.call("GET", "/api/tasks/buscar?q=orcamento", std::nullopt, token);
  EXPECT_EQ(by_chat.j.size(), 2u);
  // %25 is the URL form of a percent sign, so the text searched for is "100%", which none of the
  // tasks contains.
  EXPECT_EQ(cloud.call("GET", "/api/tasks/buscar?q=100%25", std::nullopt, token).j.size(), 0u);
  // Without a query every root is returned. There are three tasks but two groups, since the child
  // is counted within its root.
  EXPECT_EQ(cloud.call("GET", "/api/tasks/buscar", std::nullopt, token).j.size(), 2u);
  EXPECT_EQ(cloud.call("GET", "/api/tasks/buscar?pasta=/nada", std::nullopt, token).j.size(), 0u);

  auto summary = cloud.call("GET", "/api/tasks/resumo-recentes?limite=1", std::nullopt, token);
  ASSERT_EQ(summary.status, 200);
  ASSERT_EQ(summary.j.size(), 1u);
  EXPECT_EQ(summary.j[0]["tipo"], "tarefa");
  EXPECT_EQ(summary.j[0]["em_curso"], false);
  EXPECT_TRUE(summary.j[0].contains("wall_clock_seconds"));
  EXPECT_TRUE(summary.j[0].contains("creditos_consumidos"));
  EXPECT_EQ(cloud.call("GET", "/api/tasks/resumo-recentes?limite=abc", std::nullopt, token).status,
            400);
}

// A task's time is the work of all its runs, without the time it waited for
// the user: the first run asks a question, the continuation works again.
TEST(Tasks, RecentSummaryTimesTheWorkOfEveryRunButNotItsWaits) {
  // Half a second is a deliberate size: reported in whole seconds it shows as 1, and two stretches
  // of it also show as 1.
  constexpr auto kWork = 500ms;
  // Long enough to be noticed: if the wait counted, the first run would come to 0.5 + 2 + 0.5 = 3
  // s and break the upper bound checked below.
  constexpr auto kAnswerAfter = 2s;
  auto runner = std::make_shared<ScriptedRunner>([kWork](RunContext& ctx) {
    auto msgs = ctx.take_messages();
    std::this_thread::sleep_for(kWork);
    // Only the first message asks a question. The continuation, with another text, does a single
    // stretch of work and ends.
    if (msgs.at(0) == "Primeira") {
      QuestionSpec q;
      q.question = "Continuo?";
      ctx.ask(q);
      std::this_thread::sleep_for(kWork);
    }
    return RunOutcome{};
  });
  TestCloud cloud(runner);
  std::string token = cloud.sign_up("tempo@example.com");
  // The account has one task, so row 0 is that task. at() throws if the row or the field is
  // missing, instead of quietly giving a null.
  auto seconds = [&] {
    auto rows = cloud.call("GET", "/api/tasks/resumo-recentes?limite=5", std::nullopt, token).j;
    return rows.at(0).at("wall_clock_seconds").get<std::int64_t>();
  };
  std::string id = create_task(cloud, token, "Primeira");
  ASSERT_EQ(cloud.wait_status(token, id, [](auto& s) { return s == "awaiting_confirmation"; }),
            "awaiting_confirmation");
  EXPECT_EQ(seconds(), 1) << "the work before the question, recorded while the task waits";
  std::string question;
  // The question is listed among the staged items, and its id is needed to answer it. Matching
  // both the task and the "pending" status picks the one still open.
  for (const auto& c : cloud.call("GET", "/api/staged", std::nullopt, token).j) {
    if (c["task_id"] == id && c["status"] == "pending") question = c["id"];
  }
  ASSERT_FALSE(question.empty());
  std::this_thread::sleep_for(kAnswerAfter);
  ASSERT_EQ(
      cloud.call("POST", "/api/questions/" + question + "/answer", json{{"choice", "sim"}}, token)
          .status,
      200);
  ASSERT_EQ(cloud.wait_status(token, id, finished), "done");
  const auto first = seconds();
  EXPECT_GE(first, 1);
  EXPECT_LT(first, 3) << "the unanswered question counted as work";

  EXPECT_EQ(create_task(cloud, token, "Segunda", json{{"continue_task_id", id}}), id);
  ASSERT_EQ(cloud.wait_status(token, id, finished), "done");
  // The continuation adds 0.5 s to about 1 s of earlier work, and 1.5 s is reported as 2. A
  // summary that timed only the latest run would stay at 1.
  EXPECT_EQ(seconds(), first + 1) << "the continuation's work adds to the first run's";
}

TEST(Tasks, AuditRunsTheAgentsReviewAsAChatTurn) {
  TestCloud cloud(simple_runner());
  std::string token = cloud.sign_up("audit@example.com");
  std::string id = create_task(cloud, token, "Algo");
  cloud.wait_status(token, id, finished);
  ASSERT_EQ(cloud.call("POST", "/api/tasks/" + id + "/audit", std::nullopt, token).status, 200);
  json chat;
  // The task is already "done" when the audit starts, so wait_status would return at once. The
  // chat is polled instead, for about 2 s, until the audit's turn joins the two from the run.
  for (int i = 0; i < 200; ++i) {
    chat = cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j;
    if (chat.size() == 3) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(chat.size(), 3u);
  EXPECT_EQ(chat[2]["parts"][0]["text"], "auditoria");
  // The audit adds a turn but must leave the task's status as the run set it.
  EXPECT_EQ(cloud.call("GET", "/api/tasks/" + id, std::nullopt, token).j["status"], "done");
}

// The audit's own events end like a run: a fresh subscriber sees them and
// the task's final status again, and the stream closes.
class AuditWithEvents final : public TaskRunner {
 public:
  RunOutcome run(RunContext&) override {
    return RunOutcome{"done", json{{"completion_verified", true}}};
  }
  RunOutcome audit(RunContext& ctx) override {
    // Says nothing for a moment, as a model does, so the stream is opened
    // before the audit's first event exists.
    std::this_thread::sleep_for(300ms);
    // This event has the status "done" but names a tool, so it must not be taken for the end of
    // the stream. The closing event is the one with an empty tool_name.
    ctx.emit(json{{"tool_name", "critic_verdict"}, {"status", "done"}});
    ctx.add_turn("agent", json::array({json{{"type", "text"}, {"text", "auditoria"}}}));
    return {};
  }
};

TEST(Tasks, AnAuditEndsItsEventsWithTheTasksFinalStatus) {
  TestCloud cloud(std::make_shared<AuditWithEvents>());
  std::string token = cloud.sign_up("audit2@example.com");
  std::string id = create_task(cloud, token, "Algo");
  cloud.wait_status(token, id, finished);
  ASSERT_EQ(cloud.call("POST", "/api/tasks/" + id + "/audit", std::nullopt, token).status, 200);
  // Opened at once, as the interface does: it must follow the audit, not
  // replay the previous run's end or stop short.
  SseResult sse = read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 50, 5s);
  ASSERT_EQ(sse.events.size(), 2u);
  EXPECT_EQ(sse.events[0].data["tool_name"], "critic_verdict");
  EXPECT_EQ(sse.events[1].data["tool_name"], "");
  EXPECT_EQ(sse.events[1].data["status"], "done");
  // This value was set by run(), since audit() returns an empty outcome. Finding it here shows
  // that the closing event repeats the task's own result.
  EXPECT_EQ(sse.events[1].data["detail"]["completion_verified"], true);
  EXPECT_TRUE(sse.closed_by_server);
}

}  // namespace
}  // namespace zavo::cloud::test
