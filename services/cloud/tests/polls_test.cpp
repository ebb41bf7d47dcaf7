// The lists the interface polls every few seconds: an unchanged list costs a
// 304 and its tag, every change that the list shows gives a new answer, and
// large JSON answers travel gzip-compressed to clients that take it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <future>

#include "http_compression.hpp"
#include "support.hpp"
#include "tasks/list_versions.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;

// These four statuses count as the end of a run. The test passes this function to wait_status as
// the predicate, so "running" or "awaiting_confirmation" keeps the wait polling.
bool finished(const std::string& s) {
  return s == "done" || s == "error" || s == "cancelled" || s == "partial";
}

std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is zlib's largest window and adding 16 makes it accept a gzip wrapper only, so a body sent
  // as plain zlib or raw deflate fails here instead of passing as gzip.
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  // inflate returns Z_OK as long as it makes progress, filling at most 65536 bytes per pass. A
  // truncated body ends the loop too: with no input left the next call returns Z_BUF_ERROR, and
  // the check after the loop throws.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is what this pass wrote. Appending
    // the whole buffer would add stale bytes on the last, partly filled pass.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("not one whole gzip member");
  return out;
}

// Throws instead of using ASSERT_*, which works only in functions returning void. The response
// body becomes the message, so the failure shows the server's reason.
std::string create_task(TestCloud& cloud, const std::string& token, const std::string& text) {
  auto r = cloud.call("POST", "/api/tasks", json{{"description", text}}, token);
  if (r.status != 200) throw std::runtime_error(r.body);
  return r.j["task_id"];
}

// The poll as the interface sends it once it holds an answer.
HttpResult poll(TestCloud& cloud, const std::string& path, const std::string& token,
                const std::string& etag) {
  return cloud.call("GET", path, std::nullopt, token, {"If-None-Match: " + etag});
}

TEST(Polls, TheTaskListAnswers304UntilSomethingItShowsChanges) {
  // The runner blocks on this promise, which keeps the first task at "running" while the tags are
  // compared. The future is shared because the runner is called again for the second task; by then
  // the promise is set and the wait returns at once.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  TestCloud cloud(std::make_shared<ScriptedRunner>([released](RunContext& ctx) {
    ctx.take_messages();
    released.wait();
    ctx.update_task(json{{"performance", {{"total_tokens", 7}, {"total_turns", 1}}}});
    return RunOutcome{"done", json::object()};
  }));
  std::string token = cloud.sign_up("polls@example.com");
  std::string other = cloud.sign_up("polls-outra@example.com");
  std::string task = create_task(cloud, token, "Resumir");
  // The first tag is taken only once the task runs. Taken earlier, the move to "running" could
  // itself change the list and break the 304 checks below.
  cloud.wait_status(token, task, [](const std::string& s) { return s == "running"; });

  auto first = cloud.call("GET", "/api/tasks", std::nullopt, token);
  ASSERT_EQ(first.status, 200);
  std::string tag = first.headers["etag"];
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(first.headers["cache-control"], "private, no-cache");

  auto same = poll(cloud, "/api/tasks", token, tag);
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  EXPECT_EQ(same.headers["etag"], tag);
  // A list of several tags, as caches send, matches too; another tag does not.
  EXPECT_EQ(poll(cloud, "/api/tasks", token, "\"x\", " + tag).status, 304);
  // A well-formed tag that differs from the current one must bring the full list again.
  EXPECT_EQ(poll(cloud, "/api/tasks", token, "W/\"tasks-1-x-0\"").status, 200);
  // Another account's tag is its own.
  auto theirs = cloud.call("GET", "/api/tasks", std::nullopt, other);
  EXPECT_NE(theirs.headers["etag"], tag);
  // A tag from another account's list must not earn a 304 here, or this account would go on
  // showing a list it never received.
  EXPECT_EQ(poll(cloud, "/api/tasks", token, theirs.headers["etag"]).status, 200);

  // Events raise the task's event counter, which the list does not show.
  cloud.app().tasks().append_event(task, R"({"tool_name":"read_file","status":"running"})", false);
  // The event went in through the app object, not over HTTP. The old tag still matching shows that
  // it follows what the list displays and not every write to the task.
  EXPECT_EQ(poll(cloud, "/api/tasks", token, tag).status, 304);

  // The run ends: status and figures change, so the list does.
  release->set_value();
  // wait_status returns the last status it saw, so this comparison also fails on a timeout or on a
  // run that ended in "error".
  EXPECT_EQ(cloud.wait_status(token, task, finished), "done");
  auto after_run = poll(cloud, "/api/tasks", token, tag);
  ASSERT_EQ(after_run.status, 200);
  EXPECT_EQ(after_run.j[0]["status"], "done");
  EXPECT_EQ(after_run.j[0]["performance"]["total_tokens"], 7);
  std::string tag2 = after_run.headers["etag"];
  EXPECT_NE(tag2, tag);
  EXPECT_EQ(poll(cloud, "/api/tasks", token, tag2).status, 304);
  // The other account's list did not move.
  EXPECT_EQ(poll(cloud, "/api/tasks", other, theirs.headers["etag"]).status, 304);

  // A new task and a deletion each give a new answer.
  std::string second = create_task(cloud, token, "Outra");
  // Waits for the second run to end before tag3 is taken; otherwise its status change, and not the
  // deletion, could explain the new answer below.
  cloud.wait_status(token, second, finished);
  auto with_second = poll(cloud, "/api/tasks", token, tag2);
  ASSERT_EQ(with_second.status, 200);
  EXPECT_EQ(with_second.j.size(), 2u);
  std::string tag3 = with_second.headers["etag"];
  ASSERT_EQ(cloud.call("DELETE", "/api/tasks/" + second, std::nullopt, token).status, 200);
  auto after_delete = poll(cloud, "/api/tasks", token, tag3);
  ASSERT_EQ(after_delete.status, 200);
  EXPECT_EQ(after_delete.j.size(), 1u);
  // The list holds one task again, yet its tag must differ from the one that covered two.
  EXPECT_NE(after_delete.headers["etag"], tag3);
}

TEST(Polls, TheStagedListAnswers304UntilAChangeIsStagedOrDecided) {
  auto answer = std::make_shared<std::promise<std::string>>();
  TestCloud cloud(std::make_shared<ScriptedRunner>([answer](RunContext& ctx) {
    ctx.take_messages();
    QuestionSpec q;
    q.question = "Qual formato?";
    q.options = {"PDF", "DOCX"};
    // The run stays inside ask until the choice is posted, which holds the task at
    // "awaiting_confirmation" for the checks. A promise can be set only once, so this runner
    // serves a single task.
    answer->set_value(ctx.ask(q));
    return RunOutcome{"done", json::object()};
  }));
  std::string token = cloud.sign_up("staged-polls@example.com");
  auto empty = cloud.call("GET", "/api/staged", std::nullopt, token);
  ASSERT_EQ(empty.status, 200);
  std::string tag = empty.headers["etag"];
  // An empty list has a tag of its own and is answered with 304 like a filled one.
  EXPECT_EQ(poll(cloud, "/api/staged", token, tag).status, 304);

  std::string task = create_task(cloud, token, "Perguntar");
  cloud.wait_status(token, task, [](const std::string& s) { return s == "awaiting_confirmation"; });
  auto asked = poll(cloud, "/api/staged", token, tag);
  ASSERT_EQ(asked.status, 200);
  ASSERT_EQ(asked.j.size(), 1u);
  EXPECT_EQ(asked.j[0]["status"], "pending");
  std::string tag2 = asked.headers["etag"];
  EXPECT_EQ(poll(cloud, "/api/staged", token, tag2).status, 304);

  // The id of the staged entry is also the question's id in the answer path.
  std::string id = asked.j[0]["id"];
  ASSERT_EQ(
      cloud.call("POST", "/api/questions/" + id + "/answer", json{{"choice", "PDF"}}, token).status,
      200);
  auto answered = poll(cloud, "/api/staged", token, tag2);
  ASSERT_EQ(answered.status, 200);
  // A decided entry stays in the list with another status; it is not removed. Only the deletion of
  // its task empties the list, as checked at the end.
  EXPECT_NE(answered.j[0]["status"], "pending");
  EXPECT_NE(answered.headers["etag"], tag2);
  // Deleting the task takes its changes along.
  cloud.wait_status(token, task, finished);
  // Taken after the run has ended, so that the deletion is the only change between this tag and
  // the next poll.
  std::string tag3 = cloud.call("GET", "/api/staged", std::nullopt, token).headers["etag"];
  ASSERT_EQ(cloud.call("DELETE", "/api/tasks/" + task, std::nullopt, token).status, 200);
  auto gone = poll(cloud, "/api/staged", token, tag3);
  ASSERT_EQ(gone.status, 200);
  EXPECT_TRUE(gone.j.empty());
}

TEST(Polls, LargeJsonAnswersAreGzippedForClientsThatTakeIt) {
  TestCloud cloud;
  std::string token = cloud.sign_up("gzip@example.com");
  auto me = cloud.call("GET", "/api/auth/me", std::nullopt, token);
  // Forty descriptions of 41 or 42 bytes in UTF-8 come to about 1670 bytes, so the list exceeds
  // the 1024 asserted below whatever its other fields add.
  for (int i = 0; i < 40; ++i) {
    NewTask t;
    t.description = "Tarefa número " + std::to_string(i) + " — revisar os contratos";
    cloud.app().tasks().create(me.j["id"], t);
  }
  auto plain = cloud.call("GET", "/api/tasks", std::nullopt, token);
  ASSERT_EQ(plain.status, 200);
  ASSERT_GT(plain.body.size(), 1024u);
  EXPECT_EQ(plain.headers.count("content-encoding"), 0u);
  // Vary is required on the uncompressed answer too: a cache that stored it without this header
  // could hand it to clients that asked for another encoding, and the reverse.
  EXPECT_NE(plain.headers["vary"].find("Accept-Encoding"), std::string::npos);

  struct Case {
    std::string accept;
    bool gzipped;
  };
  // The cases cover lists, weights, letter case and the wildcard. "br;q=1.0, GZIP;q=0.5" still
  // gives gzip although the client prefers br, while a weight of 0 refuses a coding, whether it is
  // named or matched by "*".
  for (const Case& c : std::vector<Case>{{"gzip", true},
                                         {"gzip, deflate, br", true},
                                         {"br;q=1.0, GZIP;q=0.5", true},
                                         {"*", true},
                                         {"gzip;q=0", false},
                                         {"deflate", false},
                                         {"*;q=0", false},
                                         {"identity", false}}) {
    SCOPED_TRACE(c.accept);
    auto r = cloud.call("GET", "/api/tasks", std::nullopt, token, {"Accept-Encoding: " + c.accept});
    ASSERT_EQ(r.status, 200);
    if (c.gzipped) {
      EXPECT_EQ(r.headers["content-encoding"], "gzip");
      EXPECT_LT(r.body.size(), plain.body.size() / 3);
      // Unpacking must give back the plain answer byte for byte, so compression may not alter the
      // list.
      EXPECT_EQ(gunzip(r.body), plain.body);
    } else {
      EXPECT_EQ(r.headers.count("content-encoding"), 0u);
      EXPECT_EQ(r.body, plain.body);
    }
  }
  // Small answers stay as they are.
  auto small = cloud.call("GET", "/api/auth/me", std::nullopt, token, {"Accept-Encoding: gzip"});
  // The client accepts gzip here, so it is the size of the answer that keeps it uncompressed.
  EXPECT_EQ(small.headers.count("content-encoding"), 0u);
  EXPECT_EQ(small.j["email"], "gzip@example.com");
}

TEST(Polls, EntityTagsMatchAsIfNoneMatchSays) {
  struct Case {
    std::string header;
    bool matches;
  };
  // The tag is weak, and the comparison ignores the W/ prefix: the header "tasks-1-abc-3" in
  // quotes matches without it. A missing closing quote, a different last digit or an empty header
  // does not match, while "*" matches any tag.
  const std::string tag = "W/\"tasks-1-abc-3\"";
  for (const Case& c : std::vector<Case>{{"W/\"tasks-1-abc-3\"", true},
                                         {"\"tasks-1-abc-3\"", true},
                                         {"\"a\" , W/\"tasks-1-abc-3\"", true},
                                         {"*", true},
                                         {"W/\"tasks-1-abc-4\"", false},
                                         {"W/\"tasks-1-abc-3", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(etag_matches(c.header, tag), c.matches);
  }
}

}  // namespace
}  // namespace zavo::cloud::test
