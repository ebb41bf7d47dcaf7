/*
 * Checks staged changes from proposal to undo, over the HTTP API and against the bytes on disk. In
 * the first group a scripted runner inside a TestCloud stages changes and blocks on their
 * decisions, while the test thread approves, rejects or reverts them by HTTP and reads back files,
 * statuses and the decisions gathered in a shared Seen. The folder has to be set as the account's
 * scope before a task that stages files starts. The second group runs the real executable: it
 * signs up, stops the process, writes rows into the database by hand, starts it again and checks
 * how interrupted work was settled.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>

#include "support.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "zavo/encoding.hpp"
#include "zavo/files.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The states a run ends in. "awaiting_confirmation" is not among them, so wait_status with this
// predicate keeps waiting while a change is still undecided.
bool finished(const std::string& s) {
  return s == "done" || s == "error" || s == "cancelled" || s == "partial";
}

// Decisions the runner received, for the test to read.
struct Seen {
  // Guards the decisions: the runner's thread appends while the test thread polls and copies them.
  std::mutex mutex;
  std::vector<Decision> decisions;
  std::vector<std::string> answers;
  // Runs on the runner's thread, so it takes the lock; a push_back that reallocates during the
  // copy in wait_for would be a data race.
  void add(const Decision& d) {
    std::lock_guard lock(mutex);
    decisions.push_back(d);
  }
  // The decisions once at least `n` reached the run (the runner's thread adds
  // them), or what arrived within a few seconds.
  std::vector<Decision> wait_for(std::size_t n) {
    // 500 rounds of 10 ms, so about 5 s at the longest.
    for (int i = 0; i < 500; ++i) {
      {
        // The inner block drops the lock before the sleep. Held through it, the lock would keep
        // add out for nearly the whole wait.
        std::lock_guard lock(mutex);
        if (decisions.size() >= n) return decisions;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Time is up, and the result may hold fewer than n entries. Check its size before indexing.
    std::lock_guard lock(mutex);
    return decisions;
  }
};

// The tool name matters to the server only as a label here; the batch approval test passes another
// one to have a change the filter must leave out.
ChangeSpec file_write(const fs::path& p, const std::string& content,
                      const char* tool = "write_file") {
  ChangeSpec s;
  s.tool_name = tool;
  s.file_path = p.string();
  s.file_content = content;
  return s;
}

// Stages the given changes, then waits for each decision.
std::shared_ptr<TaskRunner> staging_runner(const std::vector<ChangeSpec>& specs,
                                           const std::shared_ptr<Seen>& seen) {
  // Specs and seen are captured by value: the runner works on another thread, after the caller's
  // temporary list is gone.
  return std::make_shared<ScriptedRunner>([specs, seen](RunContext& ctx) {
    ctx.take_messages();
    std::vector<std::string> ids;
    ids.reserve(specs.size());
    // Everything is staged before the first wait, so all changes are pending together. Waiting
    // inside this loop would show the second change only after the first was decided, and
    // pending() would never reach its count.
    for (const auto& s : specs) ids.push_back(ctx.stage(s));
    // Decisions are collected in staging order, not in the order the test makes them: decisions[0]
    // belongs to specs[0], and a decision on the second change shows up in seen only once the
    // first has been decided.
    for (const auto& id : ids) seen->add(ctx.wait_decision(id));
    return RunOutcome{};
  });
}

// Polls for up to 300 rounds of 10 ms plus the time of the calls, since the run stages on its own
// thread. On a timeout it returns the shorter list, which is why callers assert the size. With n =
// 0 it looks exactly once.
json pending(TestCloud& cloud, const std::string& token, std::size_t n) {
  json list;
  for (int i = 0; i < 300; ++i) {
    // Started afresh each round; otherwise a change seen in two rounds would count twice.
    list = json::array();
    for (const auto& c : cloud.call("GET", "/api/staged", std::nullopt, token).j) {
      if (c["status"] == "pending") list.push_back(c);
    }
    if (list.size() >= n) break;
    std::this_thread::sleep_for(10ms);
  }
  return list;
}

// Returns JSON null when the id is not listed. Indexing that null yields null again, so a
// comparison such as ["status"] == "applied" fails as an expectation instead of throwing.
json find_change(TestCloud& cloud, const std::string& token, const std::string& id) {
  for (const auto& c : cloud.call("GET", "/api/staged", std::nullopt, token).j) {
    if (c["id"] == id) return c;
  }
  return nullptr;
}

// Gives back the id of the new task. If the request failed there is no such string in the body and
// the conversion throws, which fails the test here rather than in a later wait.
std::string start(TestCloud& cloud, const std::string& token) {
  auto r = cloud.call("POST", "/api/tasks", json{{"description", "mudar arquivos"}}, token);
  return r.j["task_id"];
}

// One run covers the three kinds of file change: overwriting a binary file, creating a file in a
// folder that does not exist yet, and deleting a file.
TEST(StagedChanges, ApplyAndRevertAreByteExact) {
  TempDir work;
  // The length is explicit because the data starts with a NUL; built from the bare literal, the
  // string would be empty. 4 raw bytes, " velho" with 6 and "\r\n" make 12. The line ending would
  // expose any newline conversion.
  const std::string old_bin("\x00\x01\xff\xfe velho\r\n", 12);
  const std::string new_bin("\x00\x02 novo \xff", 9);
  write_file(work.path / "a.bin", old_bin);
  write_file(work.path / "c.txt", "apagar-me\n");
  auto seen = std::make_shared<Seen>();
  ChangeSpec del;
  del.tool_name = "delete_file";
  del.file_path = (work.path / "c.txt").string();
  // A deletion is marked by this flag, not by empty content, which would be a valid write of an
  // empty file.
  del.file_delete = true;
  TestCloud cloud(staging_runner({file_write(work.path / "a.bin", new_bin),
                                  file_write(work.path / "sub" / "novo.txt", "olá\n"), del},
                                 seen));
  std::string token = cloud.sign_up("aplicar@example.com");
  cloud.set_scope(token, work.path);
  std::string task = start(cloud, token);
  json list = pending(cloud, token, 3);
  ASSERT_EQ(list.size(), 3u);
  // The run itself shows that it is blocked on the decisions, not only the list of changes.
  EXPECT_EQ(cloud.wait_status(token, task, [](auto& s) { return s == "awaiting_confirmation"; }),
            "awaiting_confirmation");
  EXPECT_EQ(list[0]["type"], "action");
  EXPECT_EQ(list[0]["task_id"], task);
  EXPECT_EQ(list[0]["scope_path"], (work.path / "a.bin").string());
  // The old bytes include 0xFF, which is not valid UTF-8 and cannot stand in a JSON string, so the
  // listing carries a marker object in place of the text.
  EXPECT_EQ(list[0]["before"]["binario"], true);
  // Null means there was no file before; an existing text file appears as a string, as in the
  // deletion below.
  EXPECT_TRUE(list[1]["before"].is_null());
  EXPECT_EQ(list[1]["after"], "olá\n");
  EXPECT_EQ(list[2]["before"], "apagar-me\n");

  for (const auto& c : list) {
    auto r = cloud.call("POST", "/api/staged/" + c["id"].get<std::string>() + "/approve",
                        std::nullopt, token);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(read_file(work.path / "a.bin"), new_bin);
  EXPECT_EQ(read_file(work.path / "sub" / "novo.txt"), "olá\n");
  EXPECT_FALSE(fs::exists(work.path / "c.txt"));
  // With the last of the three approved, the runner's waits all return and the run can end.
  EXPECT_EQ(cloud.wait_status(token, task, finished), "done");
  auto decisions = seen->wait_for(3);
  ASSERT_EQ(decisions.size(), 3u);
  for (const auto& d : decisions) EXPECT_EQ(d.status, "applied");

  // The undo of each kind is a different act: put old bytes back, remove the created file,
  // recreate the deleted one.
  for (const auto& c : list) {
    auto r = cloud.call("POST", "/api/staged/" + c["id"].get<std::string>() + "/revert",
                        std::nullopt, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(find_change(cloud, token, c["id"])["status"], "reverted");
  }
  EXPECT_EQ(read_file(work.path / "a.bin"), old_bin);
  // Only the file is checked; the folder "sub" made for it may remain.
  EXPECT_FALSE(fs::exists(work.path / "sub" / "novo.txt"));
  EXPECT_EQ(read_file(work.path / "c.txt"), "apagar-me\n");
  // Its status is "reverted" by now, and only an applied change can be undone, so the second undo
  // gets 409 and does not touch the file.
  auto again = cloud.call("POST", "/api/staged/" + list[0]["id"].get<std::string>() + "/revert",
                          std::nullopt, token);
  EXPECT_EQ(again.status, 409);
}

// A batch of renames as the photo tool stages it: one change for every file.
ChangeSpec rename_batch(
    const fs::path& dir,
    const std::vector<std::tuple<std::string, std::string, std::string>>& moves) {
  ChangeSpec s;
  s.tool_name = "photos_rename";
  json lote = json::array();
  for (const auto& [from, to, bytes] : moves) {
    // The hash is of the bytes each file holds when staged. A move keeps them, so the same value
    // identifies the file at "de" before the approval and at "para" before an undo.
    lote.push_back({{"de", (dir / from).string()},
                    {"para", (dir / to).string()},
                    {"sha256", encoding::sha256_hex(bytes)}});
  }
  // A batch has no single file_path, so the folder is given here; the test below expects it back
  // as the change's scope_path.
  s.detail = {{"operacao", "renomear_lote"}, {"lote", lote}, {"scope_path", dir.string()}};
  s.before = json::array();
  s.after = json::array();
  return s;
}

// A renumbering that hands names on (2 takes 1's name, 1 takes 3's, 3 takes
// 2's) is one change: applied whole, undone whole, and refused whole once a
// file is not what was staged.
TEST(StagedChanges, ARenameBatchThatReusesItsOwnNamesAppliesAndUndoesWhole) {
  TempDir work;
  write_file(work.path / "1.jpg", "um");
  write_file(work.path / "2.jpg", "dois");
  write_file(work.path / "3.jpg", "três");
  auto seen = std::make_shared<Seen>();
  // Carried out one by one, the first move would overwrite 1.jpg before its "um" reached 3.jpg.
  // Done as a whole the cycle loses nothing: 1.jpg ends with "dois", 2.jpg with "três" and 3.jpg
  // with "um".
  TestCloud cloud(staging_runner({rename_batch(work.path, {{"2.jpg", "1.jpg", "dois"},
                                                           {"1.jpg", "3.jpg", "um"},
                                                           {"3.jpg", "2.jpg", "três"}})},
                                 seen));
  std::string token = cloud.sign_up("lote@example.com");
  cloud.set_scope(token, work.path);
  start(cloud, token);
  json list = pending(cloud, token, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["scope_path"], work.path.string());
  const std::string id = list[0]["id"];
  ASSERT_EQ(cloud.call("POST", "/api/staged/" + id + "/approve", std::nullopt, token).status, 200);
  EXPECT_EQ(read_file(work.path / "1.jpg"), "dois");
  EXPECT_EQ(read_file(work.path / "3.jpg"), "um");
  EXPECT_EQ(read_file(work.path / "2.jpg"), "três");
  // Exactly three entries: no intermediate name used to break the cycle may stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path), fs::directory_iterator{}), 3);
  auto decisions = seen->wait_for(1);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].status, "applied");

  // the user edited one of them since: the undo moves none
  write_file(work.path / "3.jpg", "um, editado");
  // Only 3.jpg differs from its staged hash, yet the other two stay where they are as well, and
  // the change remains "applied".
  auto refused = cloud.call("POST", "/api/staged/" + id + "/revert", std::nullopt, token);
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_NE(refused.body.find("nada foi desfeito"), std::string::npos) << refused.body;
  EXPECT_EQ(read_file(work.path / "1.jpg"), "dois");
  EXPECT_EQ(find_change(cloud, token, id)["status"], "applied");

  // Putting the exact bytes back makes the undo pass. A refusal is not final, and it is the
  // content that counts, not the fact that the file was written again.
  write_file(work.path / "3.jpg", "um");
  ASSERT_EQ(cloud.call("POST", "/api/staged/" + id + "/revert", std::nullopt, token).status, 200);
  EXPECT_EQ(read_file(work.path / "1.jpg"), "um");
  EXPECT_EQ(read_file(work.path / "2.jpg"), "dois");
  EXPECT_EQ(read_file(work.path / "3.jpg"), "três");
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path), fs::directory_iterator{}), 3);
  EXPECT_EQ(find_change(cloud, token, id)["status"], "reverted");
}

// A batch of new files as the photo editor stages it: their bytes one after
// the other in the change's content.
ChangeSpec write_batch(const std::vector<std::pair<fs::path, std::string>>& files) {
  ChangeSpec s;
  s.tool_name = "photo_edit";
  json lote = json::array();
  for (const auto& [path, bytes] : files) {
    // The sizes are what lets the joined content be cut apart again. For files of 3 and 2 bytes,
    // the first is bytes 0 to 2 and the second bytes 3 to 4.
    lote.push_back({{"para", path.string()},
                    {"sha256", encoding::sha256_hex(bytes)},
                    {"tamanho_bytes", bytes.size()}});
    // Appended in the same order as the entries of "lote"; another order would hand each file its
    // neighbour's bytes.
    s.file_content += bytes;
  }
  s.detail = {{"operacao", "gravar_lote"}, {"lote", lote}};
  return s;
}

// The copies are written together on one approval, removed together on one
// undo, and none is written when one name is taken meanwhile.
TEST(StagedChanges, ABatchOfNewFilesIsWrittenAndUndoneWhole) {
  TempDir work;
  // Neither of the two folder levels exists, so the approval has to create both.
  const fs::path dir = work.path / "fotos" / "editadas";
  auto seen = std::make_shared<Seen>();
  // The literal is split after \xD8 because "a" is a hex digit and would otherwise be read as part
  // of the escape. The explicit 3 counts 0xFF, 0xD8 and "a".
  TestCloud cloud(
      staging_runner({write_batch({{dir / "a.jpg", std::string("\xFF\xD8"
                                                               "a",
                                                               3)},
                                   {dir / "b.jpg", "bb"}}),
                      write_batch({{work.path / "c.jpg", "c"}, {work.path / "d.jpg", "d"}})},
                     seen));
  std::string token = cloud.sign_up("copias@example.com");
  cloud.set_scope(token, work.path);
  start(cloud, token);
  json list = pending(cloud, token, 2);
  ASSERT_EQ(list.size(), 2u);
  // For a batch of new files "after" lists the target paths rather than contents, so it also
  // serves to tell the two batches apart.
  const json copies = json::array({(dir / "a.jpg").string(), (dir / "b.jpg").string()});
  // The test does not count on the order in which the two batches are listed. Both names refer
  // into list, which must stay unmodified while they are used.
  const json& first = list[0]["after"] == copies ? list[0] : list[1];
  const json& second = list[0]["after"] == copies ? list[1] : list[0];
  EXPECT_EQ(first["after"], copies);
  EXPECT_TRUE(first["before"].is_null());
  const std::string id = first["id"];
  ASSERT_EQ(cloud.call("POST", "/api/staged/" + id + "/approve", std::nullopt, token).status, 200);
  EXPECT_EQ(read_file(dir / "a.jpg"), std::string("\xFF\xD8"
                                                  "a",
                                                  3));
  EXPECT_EQ(read_file(dir / "b.jpg"), "bb");
  // This batch was staged first, so it is the one the runner waits on first and its decision is
  // entry 0, although the second batch is still open.
  EXPECT_EQ(seen->wait_for(1)[0].status, "applied");

  // a copy the user changed since: the undo removes none
  write_file(dir / "b.jpg", "editada");
  auto refused = cloud.call("POST", "/api/staged/" + id + "/revert", std::nullopt, token);
  EXPECT_EQ(refused.status, 409) << refused.body;
  // a.jpg is unchanged and could have been removed on its own; it stays because b.jpg no longer
  // matches.
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  write_file(dir / "b.jpg", "bb");
  ASSERT_EQ(cloud.call("POST", "/api/staged/" + id + "/revert", std::nullopt, token).status, 200);
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));
  EXPECT_FALSE(fs::exists(dir / "b.jpg"));
  EXPECT_EQ(find_change(cloud, token, id)["status"], "reverted");

  // the second batch: one of its names is taken before the approval
  write_file(work.path / "d.jpg", "da usuária");
  auto failed = cloud.call("POST", "/api/staged/" + second["id"].get<std::string>() + "/approve",
                           std::nullopt, token);
  EXPECT_EQ(failed.status, 409) << failed.body;
  EXPECT_NE(failed.body.find("nada foi gravado"), std::string::npos) << failed.body;
  // c.jpg was free, but it must not appear: the taken d.jpg stops the whole batch, and the user's
  // file keeps its bytes.
  EXPECT_FALSE(fs::exists(work.path / "c.jpg"));
  EXPECT_EQ(read_file(work.path / "d.jpg"), "da usuária");
}

// Undo restores the old bytes only over exactly what was applied: a file the
// user changed since (edited, recreated after a deletion) stays as they left it.
TEST(StagedChanges, UndoAfterTheUserChangedTheFileIsRefused) {
  TempDir work;
  write_file(work.path / "a.txt", "original");
  write_file(work.path / "c.txt", "apagar-me");
  ChangeSpec del;
  del.tool_name = "delete_file";
  del.file_path = (work.path / "c.txt").string();
  del.file_delete = true;
  // The same three kinds of change as in the byte-exact test, since each undo could destroy
  // something else: an edit overwritten, an edited new file removed, or a recreated file replaced.
  TestCloud cloud(staging_runner({file_write(work.path / "a.txt", "do agente"),
                                  file_write(work.path / "novo.txt", "criado"), del},
                                 std::make_shared<Seen>()));
  std::string token = cloud.sign_up("desfazer@example.com");
  cloud.set_scope(token, work.path);
  std::string task = start(cloud, token);
  json list = pending(cloud, token, 3);
  ASSERT_EQ(list.size(), 3u);
  for (const auto& c : list) {
    ASSERT_EQ(cloud
                  .call("POST", "/api/staged/" + c["id"].get<std::string>() + "/approve",
                        std::nullopt, token)
                  .status,
              200);
  }
  EXPECT_EQ(cloud.wait_status(token, task, finished), "done");
  struct Case {
    std::string id;
    fs::path file;
    const char* user_bytes;
  };
  // For the deletion the state left by the approval is "no file", so the mere presence of c.txt
  // counts as a change by the user.
  for (const auto& c : {Case{list[0]["id"], work.path / "a.txt", "editado pelo usuário"},
                        Case{list[1]["id"], work.path / "novo.txt", "criado e editado"},
                        Case{list[2]["id"], work.path / "c.txt", "recriado pelo usuário"}}) {
    write_file(c.file, c.user_bytes);
    auto r = cloud.call("POST", "/api/staged/" + c.id + "/revert", std::nullopt, token);
    EXPECT_EQ(r.status, 409) << c.file;
    EXPECT_NE(r.detail().find("mudou"), std::string::npos) << r.detail();
    // Fatal, so that read_file is not called on a file the undo wrongly removed.
    ASSERT_TRUE(fs::exists(c.file));
    EXPECT_EQ(read_file(c.file), c.user_bytes);
    // A refused undo leaves the status at "applied"; it does not turn into "failed" as a refused
    // approval on a changed file does.
    EXPECT_EQ(find_change(cloud, token, c.id)["status"], "applied") << c.file;
  }
}

// The mirror image of the refused undo: here the file changes between the proposal and the
// approval.
TEST(StagedChanges, AChangedTargetFailsAndIsLeftUntouched) {
  TempDir work;
  write_file(work.path / "a.txt", "original");
  auto seen = std::make_shared<Seen>();
  TestCloud cloud(staging_runner({file_write(work.path / "a.txt", "do agente")}, seen));
  std::string token = cloud.sign_up("conflito@example.com");
  cloud.set_scope(token, work.path);
  start(cloud, token);
  json list = pending(cloud, token, 1);
  ASSERT_EQ(list.size(), 1u);
  // Has to come after pending() returned. Written earlier, the edit could become the recorded old
  // content, and the approval would then rightly go through.
  write_file(work.path / "a.txt", "editado pelo usuário");
  std::string id = list[0]["id"];
  auto r = cloud.call("POST", "/api/staged/" + id + "/approve", std::nullopt, token);
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.detail().find("falha ao aplicar"), std::string::npos) << r.detail();
  EXPECT_EQ(read_file(work.path / "a.txt"), "editado pelo usuário");
  // The outcome is stored with the change, so the reason can still be read from the list after the
  // failed request.
  json c = find_change(cloud, token, id);
  EXPECT_EQ(c["status"], "failed");
  EXPECT_NE(c["detail"]["error"].get<std::string>().find("falha ao aplicar"), std::string::npos);
  // A failed apply also counts as a decision: the run is told "failed" instead of being left
  // waiting.
  auto decisions = seen->wait_for(1);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].status, "failed");
}

// Both decided states are tried against both actions, so neither an approval after a rejection nor
// the reverse can slip in.
TEST(StagedChanges, ASecondDecisionIsRefused) {
  TempDir work;
  auto seen = std::make_shared<Seen>();
  TestCloud cloud(staging_runner(
      {file_write(work.path / "x.txt", "1"), file_write(work.path / "y.txt", "2")}, seen));
  std::string token = cloud.sign_up("duas@example.com");
  cloud.set_scope(token, work.path);
  start(cloud, token);
  json list = pending(cloud, token, 2);
  ASSERT_EQ(list.size(), 2u);
  std::string applied = list[0]["id"];
  std::string rejected = list[1]["id"];
  ASSERT_EQ(
      cloud.call("POST", "/api/staged/" + applied + "/approve", json{{"comment", "ok"}}, token)
          .status,
      200);
  ASSERT_EQ(
      cloud
          .call("POST", "/api/staged/" + rejected + "/reject", json{{"reason", "não quero"}}, token)
          .status,
      200);
  struct Case {
    std::string id;
    const char* action;
  };
  for (const auto& c : std::vector<Case>{{applied, "approve"},
                                         {applied, "reject"},
                                         {rejected, "approve"},
                                         {rejected, "reject"}}) {
    auto r = cloud.call("POST", "/api/staged/" + c.id + "/" + c.action, std::nullopt, token);
    EXPECT_EQ(r.status, 409) << c.action;
    EXPECT_NE(r.detail().find("não 'pending'"), std::string::npos) << r.detail();
  }
  // The rejected change was approved afterwards in the loop; the missing file shows that the 409
  // came without a write.
  EXPECT_FALSE(fs::exists(work.path / "y.txt"));
  EXPECT_EQ(find_change(cloud, token, rejected)["detail"]["reason"], "não quero");
  // Staging order again: entry 0 is x.txt with the approval's comment, entry 1 is y.txt with the
  // reason for the rejection.
  auto decisions = seen->wait_for(2);
  ASSERT_EQ(decisions.size(), 2u);
  EXPECT_EQ(decisions[0].comment, "ok");
  EXPECT_EQ(decisions[1].status, "rejected");
  EXPECT_EQ(decisions[1].reason, "não quero");
}

// A second account gets 404, the answer for an id that does not exist, so the reply does not give
// away that the change is there.
TEST(StagedChanges, AnotherUsersChangesAreOutOfReach) {
  TempDir work;
  TestCloud cloud(staging_runner({file_write(work.path / "x.txt", "1")}, std::make_shared<Seen>()));
  std::string owner = cloud.sign_up("dono@example.com");
  std::string other = cloud.sign_up("intruso@example.com");
  cloud.set_scope(owner, work.path);
  start(cloud, owner);
  json list = pending(cloud, owner, 1);
  ASSERT_EQ(list.size(), 1u);
  std::string id = list[0]["id"];
  EXPECT_TRUE(cloud.call("GET", "/api/staged", std::nullopt, other).j.empty());
  for (const char* action : {"approve", "reject", "revert"}) {
    EXPECT_EQ(cloud.call("POST", "/api/staged/" + id + "/" + action, std::nullopt, other).status,
              404);
  }
  // The id belongs to a file change, not to a question; through this route too another user only
  // learns "not found".
  EXPECT_EQ(
      cloud.call("POST", "/api/questions/" + id + "/answer", json{{"choice", "x"}}, other).status,
      404);
  EXPECT_FALSE(fs::exists(work.path / "x.txt"));
  EXPECT_EQ(find_change(cloud, owner, id)["status"], "pending");
}

TEST(StagedChanges, BatchApprovalFiltersByToolAndReportsFailures) {
  TempDir work;
  write_file(work.path / "b.txt", "antes");
  // Three changes in one task: one that can be applied, one whose file is about to change, and one
  // that differs by its tool name.
  TestCloud cloud(
      staging_runner({file_write(work.path / "a.txt", "A"), file_write(work.path / "b.txt", "B"),
                      file_write(work.path / "c.txt", "C", "edit_file")},
                     std::make_shared<Seen>()));
  std::string token = cloud.sign_up("lote@example.com");
  cloud.set_scope(token, work.path);
  std::string task = start(cloud, token);
  ASSERT_EQ(pending(cloud, token, 3).size(), 3u);
  // Makes b.txt differ from the content recorded at staging, so exactly one item of the batch
  // fails.
  write_file(work.path / "b.txt", "mudou");
  auto r = cloud.call("POST", "/api/staged/approve-batch",
                      json{{"task_id", task}, {"tool_name", "write_file"}}, token);
  // The batch answers 200 although an item failed. Unlike the files inside one batch change,
  // separate changes stand alone: a.txt is written, and b.txt is reported under "failed".
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.j["failed"].size(), 1u);
  EXPECT_NE(r.j["failed"][0]["error"].get<std::string>().find("falha ao aplicar"),
            std::string::npos);
  EXPECT_EQ(read_file(work.path / "a.txt"), "A");
  EXPECT_EQ(read_file(work.path / "b.txt"), "mudou");
  EXPECT_FALSE(fs::exists(work.path / "c.txt"));  // another tool: still pending
  // Exactly one is left, the "edit_file" change. The failed b.txt is no longer pending either.
  EXPECT_EQ(pending(cloud, token, 1).size(), 1u);
  // Without a task_id the request is refused: a tool name alone is not enough to select changes.
  EXPECT_EQ(cloud.call("POST", "/api/staged/approve-batch", json{{"tool_name", "x"}}, token).status,
            400);
}

TEST(Questions, TheAnswerReachesTheRun) {
  // A promise cannot be copied, so the runner's lambda and the test share it through a pointer. It
  // can be fulfilled once, which fits a runner that runs once.
  auto answer = std::make_shared<std::promise<std::string>>();
  auto runner = std::make_shared<ScriptedRunner>([answer](RunContext& ctx) {
    ctx.take_messages();
    QuestionSpec q;
    q.question = "Qual formato?";
    q.options = {"PDF", "DOCX"};
    q.allow_free_text = false;
    // Blocks the run until a valid answer arrives, then passes the chosen text to the test thread.
    answer->set_value(ctx.ask(q));
    return RunOutcome{};
  });
  TestCloud cloud(runner);
  std::string token = cloud.sign_up("pergunta@example.com");
  std::string task = start(cloud, token);
  // Reads until three events have come or 5 s have passed; the question is the third. This must
  // happen before answering, as the event carries the change_id needed for that.
  auto events = read_sse(cloud.url("/api/tasks/" + task + "/events?token=" + token), {}, 3, 5s);
  ASSERT_EQ(events.events.size(), 3u);
  const json& ask = events.events[2].data;
  EXPECT_EQ(ask["tool_name"], "ask_user");
  EXPECT_EQ(ask["status"], "awaiting_confirmation");
  EXPECT_EQ(ask["verb_human"], "Aguardando sua resposta");
  EXPECT_EQ(ask["detail"]["question"], "Qual formato?");
  EXPECT_EQ(ask["detail"]["allow_free_text"], false);
  std::string id = ask["detail"]["change_id"];

  // A question is stored as a staged change under the same id, with type "question", so the usual
  // list shows it too.
  json staged = find_change(cloud, token, id);
  EXPECT_EQ(staged["type"], "question");
  EXPECT_EQ(staged["detail"]["params"]["options"], json::array({"PDF", "DOCX"}));
  // "TXT" is not among the options and free text is off, hence 400. Neither this nor the empty
  // body uses the question up: the valid answer below is still accepted.
  EXPECT_EQ(
      cloud.call("POST", "/api/questions/" + id + "/answer", json{{"choice", "TXT"}}, token).status,
      400);
  EXPECT_EQ(cloud.call("POST", "/api/questions/" + id + "/answer", json::object(), token).status,
            400);
  ASSERT_EQ(cloud.call("POST", "/api/questions/" + id + "/answer", json{{"choice", "DOCX"}}, token)
                .status,
            200);
  // The future may be taken after the value was set. The bounded wait turns an answer that never
  // arrives into a failure instead of a hang.
  auto fut = answer->get_future();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fut.get(), "DOCX");
  EXPECT_EQ(cloud.wait_status(token, task, finished), "done");
  auto twice =
      cloud.call("POST", "/api/questions/" + id + "/answer", json{{"choice", "PDF"}}, token);
  EXPECT_EQ(twice.status, 409);
  EXPECT_NE(twice.detail().find("não 'pending'"), std::string::npos);
}

// No scope is set here: neither a plan nor a shell confirmation names a file to write.
TEST(StagedChanges, PlansAreApprovedWithoutTouchingFilesAndCancelClosesPendingOnes) {
  auto seen = std::make_shared<Seen>();
  ChangeSpec plan;
  plan.type = "plan";
  plan.tool_name = "propose_plan";
  plan.detail = json{{"plan_text", "1. ler\n2. escrever"}};
  ChangeSpec shell;
  shell.tool_name = "shell_execute";
  shell.detail = json{{"kind", "shell_confirm"}, {"params", {{"script", "ls"}}}};
  TestCloud cloud(staging_runner({plan, shell}, seen));
  std::string token = cloud.sign_up("plano@example.com");
  std::string task = start(cloud, token);
  json list = pending(cloud, token, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["type"], "plan");
  EXPECT_EQ(list[1]["detail"]["kind"], "shell_confirm");
  ASSERT_EQ(cloud
                .call("POST", "/api/staged/" + list[0]["id"].get<std::string>() + "/approve",
                      json{{"comment", "pode seguir"}}, token)
                .status,
            200);
  // A plan ends as "approved", not "applied", because nothing was written. For the same reason the
  // undo below gets 409.
  EXPECT_EQ(find_change(cloud, token, list[0]["id"])["status"], "approved");
  EXPECT_EQ(cloud
                .call("POST", "/api/staged/" + list[0]["id"].get<std::string>() + "/revert",
                      std::nullopt, token)
                .status,
            409);
  // A cancel that comes before the run took its decision would end the run
  // without it: let the plan's approval reach the run first.
  auto decisions = seen->wait_for(1);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].comment, "pode seguir");
  // The run is now blocked on the shell confirmation. Cancelling ends that wait, and the undecided
  // change is closed with the run so that it cannot be approved later.
  ASSERT_EQ(cloud.call("POST", "/api/tasks/" + task + "/cancel", std::nullopt, token).status, 200);
  EXPECT_EQ(cloud.wait_status(token, task, finished), "cancelled");
  EXPECT_EQ(find_change(cloud, token, list[1]["id"])["status"], "cancelled");
}

TEST(StagedChanges, StagingOutsideTheWorkFolderFailsTheRun) {
  TempDir work;
  // The path begins with the work folder's own text and leaves it only through "..", so a plain
  // prefix comparison would accept it. It has to be resolved before it is compared.
  TestCloud cloud(
      staging_runner({file_write(work.path / ".." / "fora.txt", "x")}, std::make_shared<Seen>()));
  std::string token = cloud.sign_up("fora@example.com");
  cloud.set_scope(token, work.path);
  std::string task = start(cloud, token);
  EXPECT_EQ(cloud.wait_status(token, task, finished), "error");
  // A count of 0 makes a single pass without waiting, which is enough because the run has already
  // ended.
  EXPECT_TRUE(pending(cloud, token, 0).empty());
}

// A folder on a change's path swapped for a link after the change was
// proposed: neither approving nor undoing writes through the link, and the
// change keeps its state for the user to decide again.
TEST(StagedChanges, AFolderSwappedForALinkIsNeverWrittenThrough) {
  TempDir work;
  TempDir outside;
  for (const auto* base : {&work.path, &outside.path}) {
    fs::create_directories(*base / "x");
    fs::create_directories(*base / "y");
  }
  write_file(work.path / "x" / "a.txt", "velho-a");
  write_file(work.path / "y" / "b.txt", "velho-b");
  auto seen = std::make_shared<Seen>();
  TestCloud cloud(staging_runner({file_write(work.path / "x" / "a.txt", "novo-a"),
                                  file_write(work.path / "y" / "b.txt", "novo-b")},
                                 seen));
  std::string token = cloud.sign_up("troca@example.com");
  cloud.set_scope(token, work.path);
  start(cloud, token);
  json list = pending(cloud, token, 2);
  ASSERT_EQ(list.size(), 2u);
  std::string to_apply = list[0]["id"];
  std::string to_undo = list[1]["id"];
  // Only the change under y is applied, so the swap below meets one change waiting for approval
  // and one waiting for undo.
  ASSERT_EQ(cloud.call("POST", "/api/staged/" + to_undo + "/approve", std::nullopt, token).status,
            200);
  ASSERT_EQ(read_file(work.path / "y" / "b.txt"), "novo-b");

  // Each folder now leads out, to a copy holding what the change expects.
  write_file(outside.path / "x" / "a.txt", "velho-a");
  // The link's target matches what the undo expects, as x/a.txt matches what the approval expects.
  // A check of contents alone would pass in both cases, so only the check for links can stop the
  // write.
  write_file(outside.path / "y" / "b.txt", "novo-b");
  for (const char* folder : {"x", "y"}) {
    // The real folder is moved aside first, since a link cannot be created under a name that is
    // still taken.
    fs::rename(work.path / folder, work.path / (std::string(folder) + "-antes"));
    fs::create_symlink(outside.path / folder, work.path / folder);
  }

  struct Attempt {
    std::string id;
    const char* action;
    const char* status_after;
  };
  for (const Attempt& a :
       {Attempt{to_apply, "approve", "pending"}, Attempt{to_undo, "revert", "applied"}}) {
    auto r = cloud.call("POST", "/api/staged/" + a.id + "/" + a.action, std::nullopt, token);
    // 403 rather than the 409 of a changed file, and the status stays as it was instead of
    // becoming "failed".
    EXPECT_EQ(r.status, 403) << a.action << " " << r.body;
    EXPECT_NE(r.detail().find("link simbólico"), std::string::npos) << r.detail();
    EXPECT_EQ(find_change(cloud, token, a.id)["status"], a.status_after) << a.action;
  }
  EXPECT_EQ(read_file(outside.path / "x" / "a.txt"), "velho-a");
  EXPECT_EQ(read_file(outside.path / "y" / "b.txt"), "novo-b");
  for (const char* folder : {"x", "y"}) {
    // The empty braces become a default directory_iterator, which is the end iterator. One entry
    // means just the file placed there by the test.
    auto entries = std::distance(fs::directory_iterator(outside.path / folder), {});
    EXPECT_EQ(entries, 1) << folder;  // no temporary file either
  }
}

// A fresh account of the running executable, its work folder set; empty on failure.
std::string sign_up_with_scope(const CloudProcess& proc, const std::string& email,
                               const fs::path& work) {
  auto reg = http_request("POST", proc.base + "/api/auth/register",
                          json{{"email", email},
                               {"password", "senha-forte-1"},
                               {"display_name", "Maria"},
                               {"documento", "12345678901"},
                               {"aceite_termos_versao", "2026-01"}});
  // Failure is reported by an empty string because gtest's fatal assertions work only in functions
  // returning void; the callers assert on the token.
  if (reg.status != 200) return {};
  std::string token = reg.j["access_token"];
  auto scope =
      http_request("POST", proc.base + "/api/scope", json{{"root_path", work.string()}}, token);
  return scope.status == 200 ? token : std::string();
}

// Looks only at the folder itself, not below it, and uses the program's own name test, so it
// recognises the same names as the code that makes them.
bool has_write_leftover(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (files::is_write_leftover(e.path().filename().string())) return true;
  }
  return false;
}

// kill -9 while approvals are being applied: every file holds either its old
// or its new bytes, and a restart settles each change by what is on disk.
TEST(StagedChanges, KillDuringApplyLeavesOldOrNewNeverTorn) {
  constexpr int kFiles = 8;
  // 3 MiB for each file, 24 MiB in all, so that writing takes long enough for the kill to land in
  // the middle.
  constexpr std::size_t kSize = std::size_t{3} * 1024 * 1024;
  TempDir dir;
  auto data = dir.path / "dados";
  auto work = dir.path / "pasta";
  auto log = dir.path / "log.txt";
  fs::create_directories(work);
  // The first start creates the database and the account. The process is then stopped so that the
  // rows can be written while no server is running on them.
  auto proc = start_process(data, log);
  std::string token = sign_up_with_scope(proc, "kill@example.com", work);
  ASSERT_FALSE(token.empty());
  stop_process(proc, SIGTERM);

  std::vector<std::string> olds, news, ids;
  {
    // The block closes the test's database handle before the server starts on the same data.
    auto db = open_test_database(data);
    std::string user = db->query("SELECT id FROM users")[0].text(0);
    for (int i = 0; i < kFiles; ++i) {
      // File i is filled with one lower-case letter before and one upper-case letter after, and
      // the new content is 7 bytes longer. A truncated or mixed file therefore equals neither
      // version.
      olds.emplace_back(kSize, static_cast<char>('a' + i));
      news.emplace_back(kSize + 7, static_cast<char>('A' + i));
      auto path = work / ("f" + std::to_string(i) + ".txt");
      // Must hold the same bytes as before_content in the row; otherwise the approval would be
      // refused as a changed file.
      write_file(path, olds.back());
      ids.push_back(crypto::random_id());
      // Written straight into the table with no task, so there is no run behind these changes and
      // the approvals test nothing but the apply.
      db->execute(
          "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, "
          "path, "
          "before_exists, before_content, after_content, created_at, updated_at) VALUES (?, ?, "
          "NULL, "
          "'action', 'write_file', 'pending', '{}', ?, 1, ?, ?, ?, ?)",
          {ids.back(), user, path.string(), Blob{olds.back()}, Blob{news.back()}, now_iso(),
           now_iso()});
    }
  }
  proc = start_process(data, log);
  std::vector<std::thread> approvals;
  approvals.reserve(ids.size());
  for (const auto& id : ids) {
    // The id is copied because the loop variable moves on; proc and token are shared by reference
    // and have to outlive the threads.
    approvals.emplace_back([&, id] {
      try {
        http_request("POST", proc.base + "/api/staged/" + id + "/approve", std::nullopt, token);
      } catch (const std::exception&) {
        // The connection dies with the process.
      }
    });
  }
  std::this_thread::sleep_for(60ms);
  // SIGKILL cannot be caught, so the process gets no chance to finish a write or tidy up.
  stop_process(proc, SIGKILL);
  // All threads must be done before proc is assigned again below, because they read proc.base by
  // reference.
  for (auto& t : approvals) t.join();

  std::vector<bool> is_new(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    std::string now = read_file(work / ("f" + std::to_string(i) + ".txt"));
    EXPECT_TRUE(now == olds[i] || now == news[i])
        << "file " << i << " has " << now.size() << " bytes";
    // Remembers which version the disk held before the restart. This, not the answer a client got,
    // decides the expected status.
    is_new[i] = now == news[i];
  }
  proc = start_process(data, log);
  // Alone on its database the new process settles what the killed one left
  // at start; sharing PostgreSQL, the killed one's lease still looks alive
  // for up to three beats, and the first beat after it lapses settles it.
  json staged;
  for (int tries = 0; tries < 200; ++tries) {
    // Up to 200 rounds of 200 ms, about 40 s. It is settled once no temporary file is left and no
    // change is in any state but "applied" or "pending".
    staged = http_request("GET", proc.base + "/api/staged", std::nullopt, token).j;
    bool settled = !has_write_leftover(work);
    for (const auto& c : staged) {
      const std::string status = c.value("status", "");
      settled = settled && (status == "applied" || status == "pending");
    }
    if (settled) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_FALSE(has_write_leftover(work));
  for (int i = 0; i < kFiles; ++i) {
    for (const auto& c : staged) {
      if (c["id"] == ids[i]) {
        // New bytes on disk mean the write was complete even if the status was never saved; old
        // bytes mean it did not happen and the change is open again.
        EXPECT_EQ(c["status"], is_new[i] ? "applied" : "pending") << i;
      }
    }
  }
  // A change set back to "pending" must be fully usable: approving it now writes the new content.
  for (int i = 0; i < kFiles; ++i) {
    if (is_new[i]) continue;
    EXPECT_EQ(
        http_request("POST", proc.base + "/api/staged/" + ids[i] + "/approve", std::nullopt, token)
            .status,
        200);
    EXPECT_EQ(read_file(work / ("f" + std::to_string(i) + ".txt")), news[i]);
  }
  stop_process(proc, SIGTERM);
}

// A rename batch left mid-way by a process that died is settled at the next
// start by where its files are: all moved, none moved, or split.
TEST(StagedChanges, ARestartSettlesARenameBatchByWhereItsFilesAre) {
  TempDir dir;
  auto data = dir.path / "dados";
  auto work = dir.path / "pasta";
  auto log = dir.path / "log.txt";
  fs::create_directories(work);
  auto proc = start_process(data, log);
  std::string token = sign_up_with_scope(proc, "recupera@example.com", work);
  ASSERT_FALSE(token.empty());
  stop_process(proc, SIGTERM);
  struct Case {
    const char* name;
    std::vector<bool> moved;  // which of the two files is at its new name
    const char* settled;
  };
  // "split" ends as "failed" because the disk matches neither the state before the batch nor the
  // one after it, so neither "pending" nor "applied" would be true.
  const std::vector<Case> cases = {{"all moved", {true, true}, "applied"},
                                   {"none moved", {false, false}, "pending"},
                                   {"split", {true, false}, "failed"}};
  std::vector<std::string> ids;
  {
    auto db = open_test_database(data);
    std::string user = db->query("SELECT id FROM users")[0].text(0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::vector<std::tuple<std::string, std::string, std::string>> moves;
      for (std::size_t k = 0; k < 2; ++k) {
        const std::string n = std::to_string(i) + "_" + std::to_string(k);
        // Different bytes for each file, so its hash identifies it under either name.
        const std::string bytes = "foto " + n;
        // Puts each file where the crash would have left it. For i = 2, the split case, that gives
        // novo_2_0.jpg and velho_2_1.jpg.
        write_file(work / ((cases[i].moved[k] ? "novo_" : "velho_") + n + ".jpg"), bytes);
        // The recorded move is the same in every case, old name to new; only the disk differs.
        moves.emplace_back("velho_" + n + ".jpg", "novo_" + n + ".jpg", bytes);
      }
      ChangeSpec spec = rename_batch(work, moves);
      ids.push_back(crypto::random_id());
      // "applying" is the status a process leaves when it dies between starting a batch and
      // recording its result. It is what marks the row for settling at the start.
      db->execute(
          "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, "
          "path, before_exists, before_content, after_content, created_at, updated_at) VALUES "
          "(?, ?, NULL, 'action', 'photos_rename', 'applying', ?, NULL, 0, '[]', '[]', ?, ?)",
          {ids.back(), user, spec.detail.dump(), now_iso(), now_iso()});
    }
  }
  proc = start_process(data, log);
  // Read once without polling, so the rows have to be settled by the time the restarted server
  // answers.
  json staged = http_request("GET", proc.base + "/api/staged", std::nullopt, token).j;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    bool seen = false;
    for (const auto& c : staged) {
      if (c["id"] != ids[i]) continue;
      seen = true;
      EXPECT_EQ(c["status"], cases[i].settled) << cases[i].name;
    }
    // Without this, a change missing from the list would pass unnoticed, as the loop would have
    // compared nothing.
    EXPECT_TRUE(seen) << cases[i].name;
  }
  stop_process(proc, SIGTERM);
}

// A batch of new files cut short by a stop is settled the same way: every
// copy written as staged, none there, or some, which no decision can settle.
TEST(StagedChanges, ARestartSettlesABatchOfNewFilesByWhatIsWritten) {
  TempDir dir;
  auto data = dir.path / "dados";
  auto work = dir.path / "pasta";
  auto log = dir.path / "log.txt";
  fs::create_directories(work);
  auto proc = start_process(data, log);
  std::string token = sign_up_with_scope(proc, "copias-recupera@example.com", work);
  ASSERT_FALSE(token.empty());
  stop_process(proc, SIGTERM);
  struct Case {
    const char* name;
    std::vector<bool> written;  // which of the two copies is on disk
    const char* settled;
  };
  const std::vector<Case> cases = {{"all written", {true, true}, "applied"},
                                   {"none written", {false, false}, "pending"},
                                   {"split", {true, false}, "failed"}};
  std::vector<std::string> ids;
  {
    auto db = open_test_database(data);
    std::string user = db->query("SELECT id FROM users")[0].text(0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::vector<std::pair<fs::path, std::string>> files;
      for (std::size_t k = 0; k < 2; ++k) {
        const std::string n = std::to_string(i) + "_" + std::to_string(k);
        files.emplace_back(work / ("copia_" + n + ".jpg"), "cópia " + n);
        // Only the copies marked as written exist. In the split case copia_2_0.jpg is there and
        // copia_2_1.jpg is not.
        if (cases[i].written[k]) write_file(files.back().first, files.back().second);
      }
      // The change always describes both copies with all their bytes, so a missing one can be told
      // from one written as staged.
      ChangeSpec spec = write_batch(files);
      ids.push_back(crypto::random_id());
      // before_content is NULL, as nothing existed under these names, while after_content holds
      // the joined bytes that the entries in "detail" divide up.
      db->execute(
          "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, "
          "path, before_exists, before_content, after_content, created_at, updated_at) VALUES "
          "(?, ?, NULL, 'action', 'photo_edit', 'applying', ?, NULL, 0, NULL, ?, ?, ?)",
          {ids.back(), user, spec.detail.dump(), Blob{spec.file_content}, now_iso(), now_iso()});
    }
  }
  proc = start_process(data, log);
  json staged = http_request("GET", proc.base + "/api/staged", std::nullopt, token).j;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    bool seen = false;
    for (const auto& c : staged) {
      if (c["id"] != ids[i]) continue;
      seen = true;
      EXPECT_EQ(c["status"], cases[i].settled) << cases[i].name;
    }
    EXPECT_TRUE(seen) << cases[i].name;
  }
  stop_process(proc, SIGTERM);
}

// What writes cut short left beside the files of known changes and in the
// data folder goes at the next start; files whose names only look alike stay.
TEST(StagedChanges, AStartRemovesTheLeftoversOfCutWrites) {
  TempDir dir;
  auto data = dir.path / "dados";
  auto work = dir.path / "pasta";
  auto log = dir.path / "log.txt";
  fs::create_directories(work / "sub");
  auto proc = start_process(data, log);
  ASSERT_FALSE(sign_up_with_scope(proc, "sobras@example.com", work).empty());
  stop_process(proc, SIGTERM);
  {
    auto db = open_test_database(data);
    std::string user = db->query("SELECT id FROM users")[0].text(0);
    // This change is already applied and needs no settling. It is there to make the folder "sub"
    // known, which is where the start looks for leftovers.
    db->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at) VALUES (?, ?, "
        "NULL, 'action', 'write_file', 'applied', '{}', ?, 0, NULL, ?, ?, ?)",
        {crypto::random_id(), user, (work / "sub" / "alvo.txt").string(), Blob{"novo"}, now_iso(),
         now_iso()});
  }
  // The shape that goes: a leading dot, the file name, ".tmp-" and six letters or digits. The
  // second name belongs to no known change, but it lies in the folder of one.
  const fs::path leftovers[] = {work / "sub" / ".alvo.txt.tmp-0123ab",
                                work / "sub" / ".outro.bin.tmp-FEdcb9",
                                data / ".secrets.json.tmp-Ab12Cd"};
  // Each of these misses the shape by one detail: the target itself, a suffix of five characters,
  // one of seven, no leading dot, and a suffix of four.
  const fs::path kept[] = {work / "sub" / "alvo.txt", work / "sub" / ".alvo.txt.tmp-notas",
                           work / "sub" / ".alvo.txt.tmp-0123abc",
                           work / "sub" / "alvo.txt.tmp-0123ab", data / ".notas.tmp-Ab12"};
  for (const auto& p : leftovers) write_file(p, std::string(std::size_t{3} << 20, 'x'));
  for (const auto& p : kept) write_file(p, "do usuário");
  proc = start_process(data, log);
  // Stopped straight after the start with no pause, so the clean-up cannot be left to a later
  // background pass.
  stop_process(proc, SIGTERM);
  for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// An instance that died mid-write on a shared database: at the new one's
// start the dead one still looks alive, so no start clean-up runs; the sweep
// that settles the change once its lease lapses takes the cut write along.
TEST(StagedChanges, TheSweepOfADeadInstancesChangeTakesItsCutWriteAlong) {
  TempDir dir;
  auto data = dir.path / "dados";
  auto work = dir.path / "pasta";
  auto log = dir.path / "log.txt";
  fs::create_directories(work);
  auto proc = start_process(data, log);
  std::string token = sign_up_with_scope(proc, "varredura@example.com", work);
  ASSERT_FALSE(token.empty());
  stop_process(proc, SIGTERM);
  const std::string id = crypto::random_id();
  write_file(work / "alvo.txt", "velho");
  // Named like a temporary file of alvo.txt, with the six-character suffix, as a write that was
  // cut short would leave it.
  const fs::path cut = work / ".alvo.txt.tmp-0123ab";
  write_file(cut, std::string(std::size_t{1} << 20, 'N'));
  {
    auto db = open_test_database(data);
    std::string user = db->query("SELECT id FROM users")[0].text(0);
    // only instances sharing PostgreSQL keep leases
    if (db->engine() == Database::Engine::postgresql) {
      // A heartbeat of this moment makes the dead instance look alive when the new one starts, so
      // the new one must not take over its change yet.
      db->execute("INSERT INTO service_instances (id, heartbeat_ms) VALUES ('morta', ?)",
                  {now_ms()});
    }
    // held_by ties the unfinished change to "morta". The target still holds "velho", the recorded
    // old content, so settling has to end in "pending".
    db->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at, held_by) VALUES "
        "(?, ?, NULL, 'action', 'write_file', 'applying', '{}', ?, 1, ?, ?, ?, ?, 'morta')",
        {id, user, (work / "alvo.txt").string(), Blob{"velho"}, Blob{"novo"}, now_iso(),
         now_iso()});
  }
  proc = start_process(data, log);
  // Polled for up to 150 rounds of 200 ms, 30 s in all. Lapse and following beat take about 20 s,
  // which leaves room for a slow machine.
  std::string status;
  // three beats of 5 s for the lease to lapse, and the beat that follows
  for (int tries = 0; tries < 150; ++tries) {
    for (const auto& c : http_request("GET", proc.base + "/api/staged", std::nullopt, token).j) {
      if (c["id"] == id) status = c.value("status", "");
    }
    // Waits for both effects, since the status may be visible shortly before the temporary file is
    // gone.
    if (status == "pending" && !fs::exists(cut)) break;
    std::this_thread::sleep_for(200ms);
  }
  // Stopped before the checks, so that the process is ended whichever of them fails.
  stop_process(proc, SIGTERM);
  EXPECT_EQ(status, "pending");
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(read_file(work / "alvo.txt"), "velho");
}

}  // namespace
}  // namespace zavo::cloud::test
