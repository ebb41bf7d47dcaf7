// Two instances of the service on one PostgreSQL database: what one instance
// does, the other sees, and what must happen once happens once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "channel/channel_hub.hpp"
#include "support.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A second instance on the first one's database, with its secrets.
std::unique_ptr<TestCloud> beside(TestCloud& first, std::shared_ptr<TaskRunner> runner = nullptr,
                                  const std::function<void(Config&)>& tweak = nullptr) {
  // The configuration is copied here and captured by value, so the setup lambda holds its own
  // strings and doesn't depend on a reference into the first instance.
  Config shared = first.app().config();
  return std::make_unique<TestCloud>(std::move(runner), [shared, tweak](Config& c) {
    c.database_url = shared.database_url;
    c.service_key = shared.service_key;
    // The tweak runs last, after the shared values are in place, so a test can change any setting
    // of the second instance, including the two set here.
    if (tweak) tweak(c);
  });
}

// Returns as soon as the task is accepted, usually before its run is over, so callers that need a
// certain state follow it with wait_status. A refused request throws with the response body, which
// ends the test there instead of letting it go on with an empty id.
std::string create_task(TestCloud& cloud, const std::string& token, const std::string& text) {
  auto r = cloud.call("POST", "/api/tasks", json{{"description", text}}, token);
  if (r.status != 200) throw std::runtime_error(r.body);
  return r.j["task_id"];
}

TEST(Instances, EventsOfATaskRunningOnOneReachAStreamOnTheOther) {
  std::promise<void> subscribed;
  // A shared_future can be copied and a plain future can't, so the lambda that captures the gate
  // stays copyable.
  auto gate = subscribed.get_future().share();
  auto runner = std::make_shared<ScriptedRunner>([gate](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "running"}, {"detail", "antes"}});
    // The wait is bounded: if the test fails before it opens the gate, the run goes on after ten
    // seconds instead of hanging. The event before the gate is there for a reader who comes late;
    // the three after it are meant to be published while the stream is open.
    gate.wait_for(10s);
    for (int i = 0; i < 3; ++i) {
      ctx.emit(json{{"tool_name", "read_file"}, {"status", "done"}, {"detail", i}});
    }
    return RunOutcome{"done", json::object()};
  });
  TestCloud a(runner);
  auto b = beside(a);
  std::string token = a.sign_up("instancias@example.com");
  std::string id = create_task(a, token, "Ler os arquivos");
  std::string url = b->url("/api/tasks/" + id + "/events?token=" + token);

  auto live = std::async(std::launch::async, [&] { return read_sse(url, {}, 100, 10s); });
  // The reader runs on its own thread and gives no sign that it is connected, so this pause gives
  // it time to subscribe before the gate opens. With no pause, the whole run could be over before
  // the stream starts, and the test would show only a replay.
  std::this_thread::sleep_for(500ms);
  subscribed.set_value();
  SseResult seen = live.get();

  ASSERT_TRUE(seen.closed_by_server);
  // The runner emits one event before the gate and three after it, and the end of the task adds
  // one more, which makes five. The check is a minimum because the service publishes status events
  // of its own as well, such as the one for the start of the run.
  ASSERT_GE(seen.events.size(), 5u);
  // Each id is compared with the one before it, so the loop starts at 1. A repeated event would
  // give a difference of 0 and a lost one a difference of 2 or more.
  for (std::size_t i = 1; i < seen.events.size(); ++i) {
    EXPECT_EQ(std::stoll(seen.events[i].id), std::stoll(seen.events[i - 1].id) + 1)
        << "no gap, no repeat";
  }
  // Events of the task itself carry no tool name, and value() gives an empty string for a missing
  // field too. The last event must therefore be the task's own end, not the last "done" of a tool.
  const json& last = seen.events.back().data;
  EXPECT_EQ(last.value("tool_name", ""), "");
  EXPECT_EQ(last["status"], "done");

  // Replay from the database on the other instance, from a cursor on.
  auto rest = read_sse(url, {"Last-Event-ID: " + seen.events[1].id}, 100, 5s);
  // The cursor is the id of the second event, so the first two are left out: of six events, four
  // come back, and the first of them is the one at index 2.
  ASSERT_EQ(rest.events.size(), seen.events.size() - 2);
  EXPECT_EQ(rest.events.front().id, seen.events[2].id);
}

// An instance that starts while another runs a task leaves that task alone;
// alone, it would take a busy task for one cut short by a restart.
TEST(Instances, AStartingInstanceLeavesTheOthersRunningTasksAlone) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto runner = std::make_shared<ScriptedRunner>([gate](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "running"}, {"detail", "x"}});
    // The run stays in progress until the test releases it, so the second instance is sure to
    // start while the task is still running.
    gate.wait_for(10s);
    return RunOutcome{"done", json::object()};
  });
  TestCloud a(runner);
  std::string token = a.sign_up("vizinha@example.com");
  std::string id = create_task(a, token, "Trabalho em curso");
  // This wait has to come before the second instance is built. Otherwise its startup could pass
  // before the task was running, and the test would prove nothing.
  EXPECT_EQ(a.wait_status(token, id, [](const std::string& s) { return s == "running"; }),
            "running");
  auto b = beside(a);
  // Read through the new instance once its constructor has returned: had startup ended the task,
  // the status would no longer be "running" here.
  EXPECT_EQ(b->call("GET", "/api/tasks/" + id, std::nullopt, token).j["status"], "running");
  release.set_value();
  EXPECT_EQ(b->wait_status(token, id, [](const std::string& s) { return s == "done"; }), "done");
}

// With a short beat each instance sweeps for the work of lapsed leases many
// times a second; a live instance renews its own lease, so its running task
// is never taken for the work of one that died.
TEST(Instances, TheSweepOfOneInstanceLeavesTheOthersRunningTaskAloneForManyBeats) {
  constexpr int kBeatMs = 100;
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto runner = std::make_shared<ScriptedRunner>([gate](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "running"}, {"detail", "x"}});
    // The time limit is far above the 1.5 seconds of sampling below, so the run can't end by
    // itself while the beats are being counted.
    gate.wait_for(20s);
    return RunOutcome{"done", json::object()};
  });
  // The constant is constexpr and only its value is read, so the lambda needs no capture for it.
  // Both instances get the same beat, which makes them agree on when a lease has lapsed.
  auto short_beat = [](Config& c) { c.instance_heartbeat_ms = kBeatMs; };
  TestCloud a(runner, short_beat);
  auto b = beside(a, nullptr, short_beat);
  std::string token = a.sign_up("varredura@example.com");
  std::string id = create_task(a, token, "Trabalho longo");
  ASSERT_EQ(a.wait_status(token, id, [](const std::string& s) { return s == "running"; }),
            "running");
  auto db = open_postgres(a.app().config().database_url, 1);
  // Reads straight from the database which instance holds the run. The placeholder text stands for
  // a missing row, so a run that lost its row shows up as a changed owner and not as an error in
  // the lookup.
  auto holder = [&] {
    auto r = db->query_one("SELECT instance_id FROM task_runs WHERE task_id = ?", {id});
    return r ? r->text(0) : std::string("(nenhuma)");
  };
  const std::string owner = holder();
  // Without this check a missing row would give the placeholder both here and at each beat; the
  // two would match, and the owner comparison below would pass with nobody holding the run.
  ASSERT_NE(owner, "(nenhuma)");

  // Five lease lifetimes (a lease lapses three beats after its renewal).
  std::vector<std::string> seen;
  for (int beat = 0; beat < 15; ++beat) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kBeatMs));
    // Each sample joins the status as the other instance reports it with the owner in the
    // database, so one string comparison catches a change in either. The samples are compared only
    // after the run has been released, and the beat number tells when things went wrong.
    seen.push_back(b->call("GET", "/api/tasks/" + id, std::nullopt, token).j.value("status", "") +
                   " " + holder());
  }
  release.set_value();
  for (std::size_t beat = 0; beat < seen.size(); ++beat) {
    EXPECT_EQ(seen[beat], "running " + owner) << "beat " << beat;
  }
  EXPECT_EQ(b->wait_status(token, id, task_status::is_terminal), "done");
  // A run cut short ends as "partial", so such an event would show that a sweep had taken the
  // task, even if the final status was later overwritten. The quotes in the pattern make it match
  // the JSON string and not the bare word.
  EXPECT_FALSE(db->query_one(
      "SELECT 1 FROM task_events WHERE task_id = ? AND body LIKE '%\"partial\"%'", {id}));
}

TEST(Instances, FailedSignInsCountAgainstOneLimitOnEveryInstance) {
  TestCloud a;
  auto b = beside(a);
  a.sign_up("limite@example.com");
  json wrong{{"email", "limite@example.com"}, {"password", "senha-errada-9"}};
  for (int i = 0; i < 5; ++i) {
    // Even attempts go to the first instance and odd ones to the second, so 0, 2 and 4 land on one
    // and 1 and 3 on the other. Neither sees five failures by itself: with separate counters, the
    // sixth attempt would still get 401 on both.
    TestCloud& at = i % 2 == 0 ? a : *b;
    EXPECT_EQ(at.call("POST", "/api/auth/login", wrong).status, 401) << i;
  }
  // The sixth, on either instance, is refused before the password is checked.
  EXPECT_EQ(b->call("POST", "/api/auth/login", wrong).status, 429);
  EXPECT_EQ(a.call("POST", "/api/auth/login", wrong).status, 429);
}

TEST(Instances, ApprovalsOfOneChangeOnBothInstancesApplyItOnce) {
  TestCloud a;
  auto b = beside(a);
  TempDir work;
  std::string token = a.sign_up("aprovar@example.com");
  a.set_scope(token, work.path);
  auto db = open_postgres(a.app().config().database_url, 1);
  // Taking the first row relies on the sign-up above having made the only account in this
  // database.
  std::string user = db->query("SELECT id FROM users")[0].text(0);

  constexpr int kChanges = 6;
  // A race may come out right by luck, so it is run several times. Each round has its own file and
  // its own row, which keeps one round's outcome from affecting the next.
  for (int round = 0; round < kChanges; ++round) {
    auto path = work.path / ("f" + std::to_string(round) + ".txt");
    write_file(path, "antigo");
    std::string id = crypto::random_id();
    // The change is written straight into the table as pending, with no task behind it. Its stored
    // earlier content equals what was just put in the file, so the file is in the state the change
    // expects, and the new content carries the round number so that a leftover from another round
    // can't pass.
    db->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at) VALUES (?, ?, NULL, "
        "'action', 'write_file', 'pending', '{}', ?, 1, ?, ?, ?, ?)",
        {id, user, path.string(), Blob{"antigo"}, Blob{"novo " + std::to_string(round)}, now_iso(),
         now_iso()});
    auto approve = [&](TestCloud& at) {
      return at.call("POST", "/api/staged/" + id + "/approve", std::nullopt, token);
    };
    // The async policy is given explicitly because the default one may put the call off until
    // get(), which would run the two approvals one after the other and leave no race to test.
    auto first = std::async(std::launch::async, [&] { return approve(a); });
    auto second = std::async(std::launch::async, [&] { return approve(*b); });
    HttpResult ra = first.get();
    HttpResult rb = second.get();
    // The two comparisons count as 0 or 1, so the sum is 2 if both approvals succeeded and 0 if
    // neither did; only 1 passes.
    EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << " / " << rb.body;
    const HttpResult& loser = ra.status == 200 ? rb : ra;
    EXPECT_EQ(loser.status, 409);
    // The refusal has to be about the state of the change, which is no longer pending, and not
    // some other conflict that also answers 409.
    EXPECT_NE(loser.detail().find("não 'pending'"), std::string::npos) << loser.body;
    EXPECT_EQ(read_file(path), "novo " + std::to_string(round));
    EXPECT_EQ(db->query_one("SELECT status FROM staged_changes WHERE id = ?", {id})->text(0),
              "applied");
  }
}

// Events numbered on both instances at once for one task: every number once,
// none skipped.
TEST(Instances, EventsOfOneTaskPublishedOnBothInstancesAreNumberedOnce) {
  TestCloud a;
  auto b = beside(a);
  std::string token = a.sign_up("numeros@example.com");
  std::string id = create_task(a, token, "Numerar");
  // The run must be over before the last number is read, because an event it published later would
  // take a number in the middle of the expected sequence.
  a.wait_status(token, id, task_status::is_terminal);
  std::int64_t before = a.app().tasks().last_event_seq(id);
  constexpr int kEach = 40;
  auto append = [&](TestCloud& at) {
    std::vector<std::int64_t> seqs;
    // Calls the task store directly instead of going through HTTP, so the two loops compete for
    // numbers as closely as possible. The sequence number that each call returns is what the test
    // checks.
    for (int i = 0; i < kEach; ++i) seqs.push_back(at.app().tasks().append_event(id, "{}", false));
    return seqs;
  };
  auto from_a = std::async(std::launch::async, [&] { return append(a); });
  auto from_b = std::async(std::launch::async, [&] { return append(*b); });
  std::vector<std::int64_t> all = from_a.get();
  auto second = from_b.get();
  all.insert(all.end(), second.begin(), second.end());
  // How the two instances interleave is unpredictable, so the numbers are merged and sorted before
  // they are compared.
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The 80 numbers must follow the last earlier one without a break: if that was 3, they run
    // from 4 to 83. A number given twice makes the sorted list fall behind the expected value, and
    // a skipped one makes it run ahead.
    ASSERT_EQ(all[i], before + 1 + static_cast<std::int64_t>(i));
  }
}

// The polled lists' tags live in the database: a change written through one
// instance ends the 304s of a client polling the other.
TEST(Instances, APollOnOneInstanceSeesAChangeMadeThroughTheOther) {
  TestCloud a;
  auto b = beside(a);
  std::string token = a.sign_up("etag@example.com");
  std::string id = create_task(a, token, "Primeira");
  // A task still in progress would change the list, and with it the tag, between the polls below,
  // so the test first lets it finish.
  a.wait_status(token, id, task_status::is_terminal);
  auto first = a.call("GET", "/api/tasks", std::nullopt, token);
  std::string tag = first.headers["etag"];
  ASSERT_FALSE(tag.empty());
  // The tag must be the same from either instance for a list that hasn't changed; otherwise a
  // client moved from one to the other would download it again each time.
  EXPECT_EQ(b->call("GET", "/api/tasks", std::nullopt, token).headers["etag"], tag);
  EXPECT_EQ(b->call("GET", "/api/tasks", std::nullopt, token, {"If-None-Match: " + tag}).status,
            304);
  // The write goes through one instance and the next poll through the other, with the old tag. A
  // tag remembered only inside the polled instance would still match and give a wrong 304.
  ASSERT_EQ(b->call("DELETE", "/api/tasks/" + id, std::nullopt, token).status, 200);
  auto after = a.call("GET", "/api/tasks", std::nullopt, token, {"If-None-Match: " + tag});
  ASSERT_EQ(after.status, 200);
  EXPECT_TRUE(after.j.empty());
  EXPECT_NE(after.headers["etag"], tag);
}

// Stopping a task on the instance that does not run it stops the run, and the
// task ends once, as cancelled.
TEST(Instances, StoppingOnTheOtherInstanceStopsTheRun) {
  // The loop would last about ten seconds if left alone, and it calls checkpoint at each step,
  // which is where a stop asked from outside can end it.
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    ctx.take_messages();
    for (int i = 0; i < 1000; ++i) {
      ctx.checkpoint();
      std::this_thread::sleep_for(10ms);
    }
    return RunOutcome{};
  });
  TestCloud a(runner);
  auto b = beside(a);
  std::string token = a.sign_up("parar@example.com");
  std::string id = create_task(a, token, "Trabalho longo");
  a.wait_status(token, id, [](const std::string& s) { return s == "running"; });
  ASSERT_EQ(b->call("POST", "/api/tasks/" + id + "/cancel", std::nullopt, token).status, 200);
  // Waits at most five seconds, about half of what the full loop takes, so a run that merely
  // reached its own end can't pass for one that was stopped.
  for (int i = 0; i < 50 && a.app().runtime().running(id); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(a.app().runtime().running(id)) << "the run goes on";
  // Leaves time for a late second ending to be written, so that the count of final events below
  // would catch it.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(a.call("GET", "/api/tasks/" + id, std::nullopt, token).j["status"], "cancelled");
  auto replay =
      read_sse(a.url("/api/tasks/" + id + "/events?token=" + token), {"Last-Event-ID: 0"}, 100, 5s);
  int finals = 0;
  for (const auto& e : replay.events) {
    // Tool events have a status too, and "done" is one of them, so only events without a tool name
    // are counted as endings of the task.
    if (e.data.value("tool_name", "").empty() && task_status::is_terminal(e.data["status"])) {
      ++finals;
    }
  }
  EXPECT_EQ(finals, 1);
}

// Pausing and resuming on the instance that does not run a task reach the run
// at its next safe point: it holds still while paused, publishes the same
// status events as for a pause asked beside it, and once the run is over both
// instances refuse alike.
TEST(Instances, PauseAndResumeOnTheOtherInstanceReachTheRun) {
  // The run's thread increments the counter while the test reads it, so it is atomic, and the
  // runner holds its own share of it. At 3000 steps of 10 ms the loop lasts about 30 seconds,
  // which leaves it plenty to do after the pause.
  auto steps = std::make_shared<std::atomic<int>>(0);
  auto runner = std::make_shared<ScriptedRunner>([steps](RunContext& ctx) {
    ctx.take_messages();
    for (int i = 0; i < 3000; ++i) {
      ctx.checkpoint();
      ++*steps;
      std::this_thread::sleep_for(10ms);
    }
    return RunOutcome{};
  });
  TestCloud a(runner);
  auto b = beside(a);
  std::string token = a.sign_up("pausar@example.com");
  std::string id = create_task(a, token, "Trabalho longo");
  auto ask = [&](TestCloud& on, const std::string& action) {
    return on.call("POST", "/api/tasks/" + id + "/" + action, std::nullopt, token);
  };
  a.wait_status(token, id, [](const std::string& s) { return s == "running"; });

  auto paused = ask(*b, "pause");
  ASSERT_EQ(paused.status, 200) << paused.body;
  ASSERT_EQ(b->wait_status(token, id, [](const std::string& s) { return s == "paused"; }),
            "paused");
  // The count is taken only once the task is reported as paused. From then on no step may be
  // added; during the 300 ms that follow, a run that ignored the pause would add about thirty.
  int at_pause = steps->load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(steps->load(), at_pause) << "the run goes on while paused";

  auto resumed = ask(*b, "resume");
  ASSERT_EQ(resumed.status, 200) << resumed.body;
  ASSERT_EQ(b->wait_status(token, id, [](const std::string& s) { return s == "running"; }),
            "running");
  // The status can say "running" a little before the run takes its next step, so the test waits up
  // to five seconds for the counter to move instead of checking it at once.
  for (int i = 0; i < 50 && steps->load() == at_pause; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(steps->load(), at_pause) << "the run does not go on once resumed";

  ASSERT_EQ(ask(*b, "cancel").status, 200);
  for (int i = 0; i < 50 && a.app().runtime().running(id); ++i) std::this_thread::sleep_for(100ms);
  // The refusals below are only meaningful once the run has really ended, so a run that is still
  // alive stops the test here.
  ASSERT_FALSE(a.app().runtime().running(id));
  for (TestCloud* on : {&a, b.get()}) {
    for (const char* action : {"pause", "resume"}) {
      auto late = ask(*on, action);
      EXPECT_EQ(late.status, 409) << action;
      EXPECT_EQ(late.j.value("detail", ""), "A tarefa não está em execução.") << action;
    }
  }

  auto replay =
      read_sse(a.url("/api/tasks/" + id + "/events?token=" + token), {"Last-Event-ID: 0"}, 100, 5s);
  std::vector<std::string> statuses;
  for (const auto& e : replay.events) {
    if (e.data.value("tool_name", "").empty()) statuses.push_back(e.data["status"]);
  }
  // The exact list shows that each change of state was published once and in order. The four late
  // requests were made before this replay, so it also shows that a refused pause or resume
  // publishes nothing.
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "paused", "running", "cancelled"}));
}

// A change staged by a run on one instance and decided on the other: the
// decision reaches the run through the database.
TEST(Instances, ADecisionTakenOnTheOtherInstanceReachesTheRun) {
  // The run stages a plan and then blocks until somebody decides on it. It puts the decision in
  // its outcome, so the test can read from the task's final event what the run itself received.
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    ChangeSpec plan;
    plan.type = "plan";
    plan.tool_name = "propose_plan";
    std::string id = ctx.stage(plan);
    Decision d = ctx.wait_decision(id);
    return RunOutcome{"done", json{{"decision", d.status}, {"comment", d.comment}}};
  });
  TestCloud a(runner);
  auto b = beside(a);
  std::string token = a.sign_up("decidir@example.com");
  std::string id = create_task(a, token, "Planejar");
  // Once the task is waiting for confirmation the change has been staged, so the list read from
  // the other instance must already hold it.
  a.wait_status(token, id, [](const std::string& s) { return s == "awaiting_confirmation"; });
  auto staged = b->call("GET", "/api/staged", std::nullopt, token).j;
  ASSERT_EQ(staged.size(), 1u);
  auto approved = b->call("POST", "/api/staged/" + staged[0]["id"].get<std::string>() + "/approve",
                          json{{"comment", "pode seguir"}}, token);
  ASSERT_EQ(approved.status, 200) << approved.body;
  ASSERT_EQ(b->wait_status(token, id, [](const std::string& s) { return s == "done"; }), "done");
  auto replay = read_sse(b->url("/api/tasks/" + id + "/events?token=" + token),
                         {"Last-Event-ID: 0"}, 100, 5s);
  ASSERT_FALSE(replay.events.empty());
  EXPECT_EQ(replay.events.back().data["detail"]["decision"], "approved");
  EXPECT_EQ(replay.events.back().data["detail"]["comment"], "pode seguir");
}

// A worker linked to one instance serves the files of a task run by the other.
// The stand-in worker answers from a map, as the real one answers from disk.
TEST(Instances, AWorkerLinkedToOneInstanceServesTheTasksOfTheOther) {
  std::map<std::string, std::string> disk{{"/pasta/a.txt", "conteúdo de a"}};
  // Declared before it is built because the callback needs the link to hand the answer back. The
  // callback captures the pointer by reference, which is set by the time any frame is sent, and it
  // avoids the link owning a copy of itself, which would never be freed.
  std::shared_ptr<WorkerLink> link;
  link = std::make_shared<WorkerLink>([&](const std::string& frame) {
    json req = json::parse(frame);
    std::string path = req.value("caminho", "");
    json answer{{"id", req["id"]}, {"ok", true}};
    if (req["op"] == "escrever") {
      disk[path] = req["conteudo"];
    } else if (!disk.contains(path)) {
      answer = json{{"id", req["id"]}, {"ok", false}, {"status", 404}, {"erro", "não existe"}};
    } else {
      answer["resultado"] = json{{"conteudo", disk[path]}, {"codificacao", "utf8"}};
    }
    // The answer is delivered from inside the send callback, so it arrives before the send has
    // returned. It carries the id of the request, which ties it to the call that is waiting.
    link->on_message(answer.dump());
    return true;
  });
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    json seen = json::object();
    for (const char* path : {"/pasta/a.txt", "/pasta/falta.txt"}) {
      auto bytes = ctx.files()->read(path);
      // A file the worker doesn't have comes back as an empty result, which is recorded as null.
      // This keeps a missing file apart from an empty one, which would be an empty string.
      seen[path] = bytes ? json(*bytes) : json(nullptr);
    }
    ctx.files()->write_atomic("/pasta/b.txt", "novo");
    return RunOutcome{"done", json{{"seen", seen}}};
  });
  TestCloud a;
  auto b = beside(a, runner);
  std::string token = a.sign_up("canal@example.com");
  auto db = open_postgres(a.app().config().database_url, 1);
  std::string user = db->query("SELECT id FROM users")[0].text(0);
  // The link is attached to the first instance only, while the runner belongs to the second, so
  // each file operation of the run has to cross from one to the other.
  a.app().channel().attach(user, link);
  EXPECT_EQ(b->call("GET", "/api/worker/estado", std::nullopt, token).j["transporte"], "canal");

  std::string id = create_task(*b, token, "Ler pelo canal da outra instância");
  ASSERT_EQ(b->wait_status(token, id, task_status::is_terminal), "done");
  auto replay = read_sse(b->url("/api/tasks/" + id + "/events?token=" + token),
                         {"Last-Event-ID: 0"}, 100, 5s);
  ASSERT_FALSE(replay.events.empty());
  const json& seen = replay.events.back().data["detail"]["seen"];
  EXPECT_EQ(seen["/pasta/a.txt"], "conteúdo de a");
  EXPECT_TRUE(seen["/pasta/falta.txt"].is_null());
  EXPECT_EQ(disk["/pasta/b.txt"], "novo");
  EXPECT_EQ(db->query_one("SELECT COUNT(*) FROM channel_calls", {})->integer(0), 0)
      << "answered calls are removed";

  a.app().channel().detach(user, link);
  // With the link gone from the first instance, the second must stop reporting the channel, so it
  // can't rely on a state it remembered from the earlier call.
  EXPECT_EQ(b->call("GET", "/api/worker/estado", std::nullopt, token).j["transporte"], "direto");
}

// What an instance left behind when it died: its running task and the change
// it was applying. A live instance ends the task as cut short and settles the
// change from the file; what a live instance holds stays its own.
TEST(Instances, TheWorkOfAnInstanceWhoseLeaseLapsedIsSettledByAnother) {
  // With a beat of 100 ms a lease lapses after about 300 ms and the sweeps come often, so the test
  // can wait for their effect within seconds.
  TestCloud a(nullptr, [](Config& c) { c.instance_heartbeat_ms = 100; });
  TempDir work;
  std::string token = a.sign_up("orfa@example.com");
  a.set_scope(token, work.path);
  std::string id = create_task(a, token, "Tarefa da instância que caiu");
  a.wait_status(token, id, task_status::is_terminal);
  auto db = open_postgres(a.app().config().database_url, 1);
  std::string user = db->query("SELECT id FROM users")[0].text(0);
  // One instance is gone (no lease at all), one lives far into the future.
  db->execute("INSERT INTO service_instances (id, heartbeat_ms) VALUES ('viva', ?)",
              {now_ms() + 3'600'000});
  // A finished task is turned back into a running one on paper: no real run stands behind it, so
  // nothing but the sweep can end it.
  db->execute("UPDATE tasks SET status = 'running' WHERE id = ?", {id});
  db->execute("INSERT INTO task_runs (task_id, instance_id) VALUES (?, 'morta')", {id});

  // One row per situation: who holds the change, what it was doing, what the file contains now,
  // and the status expected after the sweep.
  struct HalfDone {
    const char* holder;
    const char* status;
    const char* on_disk;
    const char* settled;
  };
  // Each change goes from "antigo" to "novo", so the file tells how far it got. Applying with
  // "novo" on disk means the write was done, and with "antigo" that it wasn't, so it is pending
  // again. Reverting with "antigo" means the old content is back. "outro" matches neither side and
  // counts as failed. The last row belongs to the live holder and must stay as it is.
  const std::vector<HalfDone> cases = {
      {"morta", "applying", "novo", "applied"},     {"morta", "applying", "antigo", "pending"},
      {"morta", "reverting", "antigo", "reverted"}, {"morta", "applying", "outro", "failed"},
      {"viva", "applying", "antigo", "applying"},
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto path = work.path / ("f" + std::to_string(i) + ".txt");
    // The file is written before its row exists, because a sweep may pick the row up at once and
    // judge it by what is on disk.
    write_file(path, cases[i].on_disk);
    ids.push_back(crypto::random_id());
    db->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at, held_by) VALUES "
        "(?, ?, ?, 'action', 'write_file', ?, '{}', ?, 1, ?, ?, ?, ?, ?)",
        {ids[i], user, id, cases[i].status, path.string(), Blob{"antigo"}, Blob{"novo"}, now_iso(),
         now_iso(), cases[i].holder});
  }

  EXPECT_EQ(a.wait_status(
                token, id, [](const std::string& s) { return s == "partial"; }, 5s),
            "partial");
  auto replay = read_sse(a.url("/api/tasks/" + id + "/events?token=" + token), {}, 100, 5s);
  ASSERT_FALSE(replay.events.empty());
  EXPECT_EQ(replay.events.back().data["status"], "partial");
  EXPECT_NE(replay.events.back().data["detail"].value("reason", "").find("parou"),
            std::string::npos);
  EXPECT_FALSE(db->query_one("SELECT 1 FROM task_runs WHERE task_id = ?", {id}));
  // Counts only the changes of the dead holder. The live holder's row stays in "applying" on
  // purpose, and counting it would keep the loop below from ever reaching zero.
  auto unsettled = [&] {
    return db
        ->query_one(
            "SELECT COUNT(*) FROM staged_changes WHERE held_by = 'morta' AND status IN "
            "('applying', 'reverting')",
            {})
        ->integer(0);
  };
  // The task and its changes aren't assumed to be settled at the same moment, so after the task
  // has ended the test waits up to five more seconds for the changes.
  for (int i = 0; i < 50 && unsettled() > 0; ++i) std::this_thread::sleep_for(100ms);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(db->query_one("SELECT status FROM staged_changes WHERE id = ?", {ids[i]})->text(0),
              cases[i].settled)
        << cases[i].holder << " " << cases[i].status << " " << cases[i].on_disk;
  }
}

// Runs the real executable through the shell and returns the raw result of std::system, which
// callers only compare with zero. Both output streams go to the log, and each run replaces it, so
// after a second run the log holds only that run's messages.
int run_migrate(const fs::path& data, const std::string& url, const fs::path& log) {
  std::string cmd = std::string(ZAVO_CLOUD_EXE) + " migrate --data '" + data.string() +
                    "' --database '" + url + "' > '" + log.string() + "' 2>&1";
  return std::system(cmd.c_str());  // NOLINT(cert-env33-c): the test's own executable
}

TEST(Instances, MigrateCopiesAnSqliteDataFolderIntoPostgresOnce) {
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "done"}, {"detail", "ç"}});
    return RunOutcome{"done", json::object()};
  });
  TempDir target_dir;
  std::string url = test_database_url(target_dir.path);
  fs::path data;
  std::string key;
  std::string task;
  // The length is given because the literal starts with a zero byte: without it the string would
  // end before its first character. The zero and 0xff bytes show whether the copy treats the
  // content as bytes or as text.
  std::string bytes(std::string("\0\x01\xff", 3) + "binário");
  // Declared outside the block so that the copied folder outlives the old instance and is still
  // there for both runs of the command.
  std::unique_ptr<TempDir> keep;
  {
    // The current version on its embedded SQLite file.
    TestCloud old(runner, [](Config& c) { c.database_url.clear(); });
    std::string token = old.sign_up("migrar@example.com");
    task = create_task(old, token, "Tarefa antiga");
    // The task must be finished before the folder is copied, so that its last event is part of the
    // data being migrated.
    old.wait_status(token, task, [](const std::string& s) { return s == "done"; });
    auto sqlite = open_sqlite(old.data_dir() / "zavo-cloud.db");
    sqlite->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at) VALUES ('m1', "
        "(SELECT id FROM users), NULL, 'action', 'write_file', 'applied', '{}', 'a.txt', 1, ?, ?, "
        "?, ?)",
        {Blob{bytes}, Blob{"novo"}, now_iso(), now_iso()});
    // The key and the folder are taken while the old instance is still alive. The key has to go
    // along with the data, because the new instance is started with it below.
    key = old.app().config().service_key;
    keep = std::make_unique<TempDir>();
    fs::copy(old.data_dir(), keep->path / "dados", fs::copy_options::recursive);
    data = keep->path / "dados";
  }
  auto log = target_dir.path / "migrate.log";
  ASSERT_EQ(run_migrate(data, url, log), 0) << read_file(log);
  EXPECT_NE(read_file(log).find("users: 1"), std::string::npos) << read_file(log);
  // The log must not show the database address with its user name, since the password would come
  // right after it.
  EXPECT_EQ(read_file(log).find("postgresql://zavo:"), std::string::npos);

  TestCloud now(nullptr, [&](Config& c) {
    c.database_url = url;
    c.service_key = key;
  });
  auto login = now.call("POST", "/api/auth/login",
                        json{{"email", "migrar@example.com"}, {"password", "senha-forte-1"}});
  // Signing in with the old password, instead of reusing a token, shows that the account and its
  // password check survived the copy.
  ASSERT_EQ(login.status, 200) << login.body;
  std::string token = login.j["access_token"];
  auto tasks = now.call("GET", "/api/tasks", std::nullopt, token);
  ASSERT_EQ(tasks.j.size(), 1u);
  EXPECT_EQ(tasks.j[0]["id"], task);
  auto replay = read_sse(now.url("/api/tasks/" + task + "/events?token=" + token),
                         {"Last-Event-ID: 0"}, 100, 5s);
  ASSERT_FALSE(replay.events.empty());
  EXPECT_EQ(replay.events.back().data["status"], "done");
  auto pg = open_postgres(url, 1);
  // The comparison covers the full length, including the zero byte at the start, so content cut
  // short or re-encoded on the way would fail.
  EXPECT_EQ(pg->query_one("SELECT before_content FROM staged_changes WHERE id = 'm1'", {})->text(0),
            bytes);

  // A second copy into a database that has accounts copies nothing.
  EXPECT_NE(run_migrate(data, url, log), 0);
  EXPECT_NE(read_file(log).find("já tem contas"), std::string::npos) << read_file(log);
  // The connection was opened before the second run, and it must still see exactly one account:
  // the refused copy has added none.
  EXPECT_EQ(pg->query_one("SELECT COUNT(*) FROM users", {})->integer(0), 1);
}

}  // namespace
}  // namespace zavo::cloud::test
