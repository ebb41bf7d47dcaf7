// The engine inside the real cloud service, over HTTP on loopback: the user's
// side through the service's routes, the model's side through the scripted
// model server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <map>
#include <set>
#include <thread>

#include "agent/engine_runner.hpp"
#include "engine_cloud.hpp"
#include "photo_fixture.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"

namespace zavo::cloud {
namespace {

using engine::testing::call;
using engine::testing::say;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using test::TempDir;
using test::TestCloud;
using test_agent::complete;
using test_agent::EngineCloud;
using test_agent::last_tool_result;

// The scripted model answers one request per step, in order, and each later request carries the
// result of the step before it. So requests()[n] is read for what step n-1 gave back:
// requests()[2] follows the file_read in step 1. The tests below use the same indexing.
TEST(EngineInCloud, ListsReadsProposesWaitsIsApprovedWritesAndCompletes) {
  ScriptedModelServer model({call("dir_list", {{"path", "."}}),
                             call("file_read", {{"path", "dados.txt"}}),
                             call("file_write", {{"path", "relatorio.md"}, {"content", "# 42"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  // The file has to be in the folder before the task starts, because the scripted read does not
  // wait for it.
  test::write_file(e.folder.path / "dados.txt", "valor 42");
  std::string id = e.start("Resuma dados.txt em relatorio.md");
  // In these tests the empty kind asks for a staged file change; questions and plans are asked for
  // by their own kind. The null check below must come first, since the id is read from this
  // object.
  json change = e.pending("");
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["tool_name"], "file_write");
  EXPECT_EQ(e.wait(id, "awaiting_confirmation"), "awaiting_confirmation");
  // The run is parked at this point: the write is staged and the folder must still be as the user
  // left it.
  EXPECT_FALSE(std::filesystem::exists(e.folder.path / "relatorio.md"));
  auto ok = e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/approve",
                         std::nullopt, e.token);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_EQ(test::read_file(e.folder.path / "relatorio.md"), "# 42");
  // The third request follows the read, so its last tool result is the file's text with nothing
  // added around it.
  EXPECT_EQ(last_tool_result(model.requests()[2]), "valor 42");

  auto events = e.events(id);
  ASSERT_FALSE(events.empty());
  // The closing event belongs to the run and not to a tool, hence the empty tool name beside the
  // final status.
  EXPECT_EQ(events.back()["tool_name"], "");
  EXPECT_EQ(events.back()["status"], "done");
  EXPECT_EQ(events.back()["detail"]["completion_verified"], true);
  // The read may be anywhere among the events, so they are all scanned and the flag stays true
  // once one matches both the tool and the Portuguese label shown to the user.
  bool read_event = false;
  for (const auto& ev : events) {
    read_event |= ev["tool_name"] == "file_read" && ev["verb_human"] == "Lendo arquivo dados.txt";
  }
  EXPECT_TRUE(read_event);
  json task = e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).j;
  // Four scripted replies make four turns; waiting for the approval adds none.
  EXPECT_EQ(task["performance"]["total_turns"], 4);
  EXPECT_EQ(task["criticidade"], "baixa");
  EXPECT_EQ(task["criticidade_motivo"], "simples");
  // The closing summary is kept as the params of the last part of the last turn, where the chat
  // can show it.
  json turns = e.chat(id);
  EXPECT_EQ(turns.back()["parts"].back()["params"]["summary"], "Relatório criado.");
}

// A rejection does not end the task. The reason becomes the tool result of the refused write, the
// model gets its second turn with it, and the run still finishes as done.
TEST(EngineInCloud, ARejectedChangeIsNotWrittenAndTheModelHearsWhy) {
  ScriptedModelServer model({call("file_write", {{"path", "x.txt"}, {"content", "novo"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  std::string id = e.start("Crie x.txt");
  json change = e.pending("");
  ASSERT_TRUE(change.is_object());
  // The status of this call is not checked here; a rejection that did not arrive would show below,
  // as the run could not reach done with the change still waiting.
  e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/reject",
               json{{"reason", "não quero"}}, e.token);
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_FALSE(std::filesystem::exists(e.folder.path / "x.txt"));
  // A substring search, because the reason may be wrapped in other words for the model.
  EXPECT_NE(last_tool_result(model.requests()[1]).find("não quero"), std::string::npos);
}

// A Windows-1252 file with CRLF line endings, on the service's own disk.
TEST(EngineInCloud, ALatin1FileIsReadAndReviewedDecodedAndWrittenBackInLatin1) {
  // The edited text is plain ASCII, so old_text has the same bytes in Windows-1252 and UTF-8. The
  // accented text around it is what shows whether decoding and encoding back work.
  ScriptedModelServer model(
      {call("file_read", {{"path", "relatorio.txt"}}),
       call("file_edit",
            {{"path", "relatorio.txt"}, {"old_text", "total: 30"}, {"new_text", "total: 45"}}),
       call("task_complete", complete())});
  EngineCloud e(model);
  // The literal is split after \xF5 because a hex escape takes every hex digit that follows: the
  // "e" of "es" would become part of it. \x96 is the en dash in Windows-1252, while in strict
  // Latin-1 it is a control character.
  test::write_file(e.folder.path / "relatorio.txt",
                   "Relat\xF3rio de a\xE7\xF5"
                   "es\r\nS\xE3o Paulo \x96 total: 30\r\n");
  std::string id = e.start("Atualize o total do relatório");
  json change = e.pending("");
  ASSERT_TRUE(change.is_object())
      << e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).body;
  // The model gets UTF-8 with plain LF line ends, whereas the review below keeps the CRLF of the
  // file. Both views come from the same bytes on disk.
  EXPECT_EQ(last_tool_result(model.requests()[1]), "Relatório de ações\nSão Paulo – total: 30\n");
  // The review shows the file's text, not its bytes.
  EXPECT_EQ(change["before"], "Relatório de ações\r\nSão Paulo – total: 30\r\n");
  // Only the number differs between before and after, so the user sees a one-word change and not a
  // whole file rewritten by the decoding.
  EXPECT_EQ(change["after"], "Relatório de ações\r\nSão Paulo – total: 45\r\n");
  auto ok = e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/approve",
                         std::nullopt, e.token);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(e.wait(id, "done"), "done");
  // Compared byte for byte: a write in UTF-8 would turn \xF3 into two bytes, and a write of the
  // model's view would lose the CR of each line.
  EXPECT_EQ(test::read_file(e.folder.path / "relatorio.txt"),
            "Relat\xF3rio de a\xE7\xF5"
            "es\r\nS\xE3o Paulo \x96 total: 45\r\n");
}

// Both waits are answered through different routes: the question through its answer route, the
// plan through the same approve route as a file change, with an optional comment. Each answer has
// to reach the model in its next request.
TEST(EngineInCloud, AQuestionIsAnsweredAndAPlanApprovedWithAComment) {
  ScriptedModelServer model({call("ask_user", {{"question", "Qual ano?"}, {"options", {"2025"}}}),
                             call("propose_plan", {{"plan_text", "1. Somar"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  std::string id = e.start("Some o ano");
  json q = e.pending("question");
  ASSERT_TRUE(q.is_object());
  // The answer "2024" is not among the offered options, which hold only "2025": the user may reply
  // with something else and the service accepts it.
  auto a = e.cloud.call("POST", "/api/questions/" + q["id"].get<std::string>() + "/answer",
                        json{{"choice", "2024"}}, e.token);
  EXPECT_EQ(a.status, 200) << a.body;
  json plan = e.pending("plan");
  ASSERT_TRUE(plan.is_object());
  // Here approve carries a body. For a plan the comment is an instruction, so it must reach the
  // model and not only be stored.
  e.cloud.call("POST", "/api/staged/" + plan["id"].get<std::string>() + "/approve",
               json{{"comment", "use só 2024"}}, e.token);
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_NE(last_tool_result(model.requests()[1]).find("2024"), std::string::npos);
  // The question's answer is in the second request and the plan's comment in the third, one
  // request after the step that asked.
  EXPECT_NE(last_tool_result(model.requests()[2]).find("use só 2024"), std::string::npos);
}

// Reaching the time limit does not stop the run outright: the user is asked first, and choosing to
// stop closes the task as partial with a record of why.
TEST(EngineInCloud, TheTimeLimitEndsPartialWithAStopRecord) {
  // A long text sent with a pause after each chunk keeps the first reply running long enough for
  // the limit to pass. The tool call added to it makes this a turn with work to do, not a plain
  // closing message.
  ScriptStep slow = say(std::string(70, '.'));
  slow.tool_calls.push_back({"c1", "dir_list", json::object()});
  slow.chunk_delay = std::chrono::milliseconds(120);
  // The second step would end the task as done, so a final status of partial also shows that the
  // run stopped before completing.
  ScriptedModelServer model({slow, call("task_complete", complete())});
  EngineCloud e(model, RunLimits{40, 1});
  std::string id = e.start("Liste");
  json q = e.pending("question");
  ASSERT_TRUE(q.is_object());
  // The engine's own question comes through the same queue as the model's; this reserved tool name
  // is what tells them apart.
  EXPECT_EQ(q["tool_name"], "__time_exceeded__");
  e.cloud.call("POST", "/api/questions/" + q["id"].get<std::string>() + "/answer",
               json{{"choice", "Parar aqui"}}, e.token);
  EXPECT_EQ(e.wait(id, "partial"), "partial");
  // Copied into a json value, since chat() returns a temporary and a reference into it would
  // dangle on the next line.
  json last = e.chat(id).back()["parts"].back();
  EXPECT_EQ(last["type"], "parada");
  EXPECT_EQ(last["parada"]["motivo"], "limite de tempo");
}

// An HTTP 401 from the model server ends the task as error, and the kind of error is kept so that
// a refused key can be told from other failures.
TEST(EngineInCloud, ARefusedKeyEndsInErrorWithItsKind) {
  // The first three fields stay empty because the step gives no normal reply, only an HTTP status
  // and an error body.
  ScriptedModelServer model({ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave"}})"}});
  EngineCloud e(model);
  std::string id = e.start("Qualquer coisa");
  EXPECT_EQ(e.wait(id, "error"), "error");
  auto events = e.events(id);
  ASSERT_FALSE(events.empty());
  // The reason says which side failed and the kind says how; both are in the detail of the closing
  // event.
  EXPECT_EQ(events.back()["detail"]["reason"], "backend_error");
  EXPECT_EQ(events.back()["detail"]["error_kind"], "auth_or_credit");
  EXPECT_EQ(e.chat(id).back()["parts"][0]["type"], "model_error");
}

// True when any 8 characters in a row of `key` appear in `text`.
bool shows_part_of(const std::string& text, const std::string& key) {
  // Written as i + 8 <= size and not i <= size - 8, which would wrap around for a key under 8
  // characters; such a key simply gives false. The 41-character test key has 34 windows, from i =
  // 0 to i = 33.
  for (std::size_t i = 0; i + 8 <= key.size(); ++i) {
    if (text.find(key.substr(i, 8)) != std::string::npos) return true;
  }
  return false;
}

// The key is followed along each way out: the events, the chat and the database. Each wire format
// gets its own case because the key header and the error body differ between them.
TEST(EngineInCloud, AKeyTheProviderEchoesIsNeitherStoredNorShown) {
  const std::string key = "sk-teste-0123456789abcdef0123456789abcdef";
  struct Case {
    std::string wire_format;
    std::string error_body;  // "{credencial}": the key header the request carried
  };
  // In the last case 261 dots and the 16 characters of "chave recusada: " make 277, so a cut at
  // 300 leaves 23 characters of the credential. If that starts with "Bearer ", 16 characters of
  // the key remain. Hiding only whole keys after the cut would miss them, while the 8-character
  // windows find them.
  const std::vector<Case> cases{
      {"openai-compatible", R"({"error":{"message":"chave recusada: {credencial}"}})"},
      {"anthropic",
       R"({"type":"error","error":{"type":"authentication_error","message":"chave recusada: {credencial}"}})"},
      // Plain text, cut by the service at 300 characters in the middle of the key.
      {"ollama", std::string(261, '.') + "chave recusada: {credencial}"},
  };
  for (const auto& c : cases) {
    // Each case has its own model server and its own cloud, so neither the headers nor the rows
    // read below can come from an earlier case.
    ScriptedModelServer model({ScriptStep{{}, {}, {}, 401, c.error_body}});
    engine::ModelProfile profile = model.profile(c.wire_format);
    // The key is set before the cloud is built from the profile; it is also the exact text
    // searched for later.
    profile.api_key = key;
    EngineCloud e(model, {}, profile);
    std::string id = e.start("Qualquer coisa");
    EXPECT_EQ(e.wait(id, "error"), "error") << c.wire_format;
    // Stops the test before indexing an empty list. It matters for the meaning too: if no key had
    // been sent, finding none in the output would prove nothing.
    ASSERT_FALSE(model.auth_headers().empty());
    // A search and not an equality, since the header is not the same in every format: some send
    // the key after "Bearer ", others send it alone.
    EXPECT_NE(model.auth_headers()[0].find(key), std::string::npos) << "the key was sent";

    // The events are turned into one JSON text so that a key nested in any field is found, not
    // only one in the message.
    const std::string events = json(e.events(id)).dump();
    const std::string turns = e.chat(id).dump();
    // The rest of the provider's message must survive. Without this check, dropping the error
    // altogether would pass the test.
    EXPECT_NE(turns.find("chave recusada"), std::string::npos) << c.wire_format << turns;
    EXPECT_FALSE(shows_part_of(events, key)) << c.wire_format << events;
    EXPECT_FALSE(shows_part_of(turns, key)) << c.wire_format << turns;
    // The database is read directly because a column may hold text that no route returns.
    auto db = open_sqlite(e.cloud.data_dir() / "zavo-cloud.db");
    for (const char* table : {"tasks", "task_events", "chat_turns"}) {
      // The table name is joined into the SQL because a name cannot be a bound parameter; it comes
      // only from the fixed list above.
      for (const auto& row : db->query(std::string("SELECT * FROM ") + table)) {
        for (std::size_t col = 0; col < row.size(); ++col) {
          EXPECT_FALSE(shows_part_of(row.text(col), key)) << table;
        }
      }
    }
  }
}

// The key alone, as it followed "Bearer " in the request, quoted back by
// the provider: hidden wherever the error is kept or shown.
TEST(EngineInCloud, ABareKeyQuotedByTheProviderIsHiddenInWhatIsStoredAndShown) {
  const std::string key = "sk-teste-0123456789abcdef0123456789abcdef";
  for (const std::string wire_format : {"openai-compatible", "ollama"}) {
    // Two raw string pieces around the key give the body {"error":{"message":"chave KEY
    // recusada"}}. There is no "Bearer " before the key, so a rule that hides only what follows
    // that word would let it through.
    ScriptedModelServer model(
        {ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave )" + key + R"( recusada"}})"}});
    engine::ModelProfile profile = model.profile(wire_format);
    profile.api_key = key;
    EngineCloud e(model, {}, profile);
    std::string id = e.start("Qualquer coisa");
    EXPECT_EQ(e.wait(id, "error"), "error") << wire_format;
    ASSERT_FALSE(model.auth_headers().empty());
    // An exact match here, as both formats in this list send a bearer token. It confirms that the
    // quoted key is only a part of the header sent.
    EXPECT_EQ(model.auth_headers()[0], "Bearer " + key) << "the key went as a bearer token";

    const std::string events = json(e.events(id)).dump();
    const std::string turns = e.chat(id).dump();
    // This word stands after the key in the message, so finding it shows that the text past the
    // hidden part is kept.
    EXPECT_NE(turns.find("recusada"), std::string::npos) << wire_format << turns;
    EXPECT_FALSE(shows_part_of(events, key)) << wire_format << events;
    EXPECT_FALSE(shows_part_of(turns, key)) << wire_format << turns;
    // The same check on the stored rows as in the test above, since hiding the key in the routes
    // alone would leave it on disk.
    auto db = open_sqlite(e.cloud.data_dir() / "zavo-cloud.db");
    for (const char* table : {"tasks", "task_events", "chat_turns"}) {
      for (const auto& row : db->query(std::string("SELECT * FROM ") + table)) {
        for (std::size_t col = 0; col < row.size(); ++col) {
          EXPECT_FALSE(shows_part_of(row.text(col), key)) << table;
        }
      }
    }
  }
}

// A folder on the service's own disk runs no commands: the model is not
// offered the terminal, so the user is never asked to approve one in vain.
TEST(EngineInCloud, DirectModeOffersNoTerminal) {
  // The model calls the terminal although it was not offered. The engine has to answer that with
  // an error and go on to the second step, not wait for an approval.
  ScriptedModelServer model(
      {call("shell_execute", {{"script", "ls"}}), call("task_complete", complete())});
  EngineCloud e(model);
  std::string id = e.start("Liste com o terminal");
  EXPECT_EQ(e.wait(id, "done"), "done");
  // Both requests are indexed below, so fewer than two must end the test here.
  ASSERT_GE(model.requests().size(), 2u);
  // nor the tools that run a command there (tests, packages)
  const std::set<std::string> commands{"shell_execute", "run_tests", "list_packages",
                                       "install_packages", "command_output_read"};
  // a copy: the loop must not run over a member of a temporary
  const std::vector<json> requests = model.requests();
  std::set<std::string> offered;
  // The tool list sent with the first request is what the model is offered; each name sits under
  // "function".
  for (const auto& t : requests[0]["tools"]) {
    offered.insert(t["function"]["name"].get<std::string>());
  }
  for (const auto& name : commands) EXPECT_EQ(offered.count(name), 0u) << name;
  // renaming photos needs no command: offered here too
  EXPECT_EQ(offered.count("photos_rename"), 1u) << testing::PrintToString(offered);
  // An empty queue means that the refused call never became something for the user to decide.
  EXPECT_TRUE(e.cloud.call("GET", "/api/staged", std::nullopt, e.token).j.empty());
  const std::string told = last_tool_result(model.requests()[1]);
  // rfind with position 0 can match only at the start, so this tests for the prefix: the result
  // must open as an error.
  EXPECT_EQ(told.rfind("Erro: ", 0), 0u) << told;
}

// Ten photos whose names are not in the order they were taken, as a camera
// and a phone mixed in one folder leave them.
std::map<std::string, std::string> ten_photos(const std::filesystem::path& dir) {
  // All ten dates are different, which matters because the date is the key of the returned map.
  // Upper-case and .jpeg extensions are mixed in to test how extensions are carried over.
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"IMG_0007.jpg", "2024:03:10 09:15:00"}, {"IMG_0002.jpg", "2024:03:09 16:40:00"},
      {"DSC_0100.JPG", "2024:03:11 08:00:00"}, {"IMG_0009.jpg", "2024:03:09 07:05:00"},
      {"WA0001.jpeg", "2024:03:12 19:30:00"},  {"IMG_0001.jpg", "2024:03:10 13:00:00"},
      {"DSC_0099.JPG", "2024:03:09 11:20:00"}, {"IMG_0003.jpg", "2024:03:12 06:45:00"},
      {"IMG_0010.jpg", "2024:03:11 17:10:00"}, {"IMG_0004.jpg", "2024:03:10 21:00:00"},
  };
  // The EXIF form of a date has fixed width with the year first, so the map's text order is also
  // the order in time. The tests walk it to get the expected numbering.
  std::map<std::string, std::string> bytes;  // date taken -> the photo's bytes
  int n = 0;
  for (const auto& [name, when] : taken) {
    // The latitude moves by 0.01 per photo. IMG_0009.jpg is at index 3, so it gets -23.5 - 0.03 =
    // -23.53, the value expected later in the text the model reads.
    auto photo = engine::testing::jpeg_with_exif({when, -23.5 - n * 0.01, -46.6, "Canon", "R6"});
    test::write_file(dir / name, photo);
    bytes[when] = photo;
    ++n;
  }
  return bytes;
}

// "Renomeie as fotos de obra com numeração sequencial": the model reads the
// photos' dates and renames them in one call; the user approves one card and
// undoes the whole batch with one undo.
TEST(EngineInCloud, TenPhotosAreNumberedInDateOrderOnOneApprovalAndComeBackInOneUndo) {
  ScriptedModelServer model({call("photos_info", {{"path", "obra"}}),
                             call("photos_rename", {{"path", "obra"}, {"prefix", "obra_"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  const auto dir = e.folder.path / "obra";
  std::filesystem::create_directories(dir);
  const auto by_date = ten_photos(dir);
  // Reads the folder again at each call. A set is used because directory iteration has no fixed
  // order and the snapshots are compared with each other.
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
      out.insert(f.path().filename().string());
    }
    return out;
  };
  const auto original = names();
  std::string id = e.start("Renomeie as fotos de obra com numeração sequencial.");
  json change = e.pending("");
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["tool_name"], "photos_rename");
  // For a batch, before and after are lists of names in matching order: entry 0 of one becomes
  // entry 0 of the other.
  EXPECT_EQ(change["after"].size(), 10u);
  EXPECT_EQ(change["before"][0], "IMG_0009.jpg");  // the earliest photo comes first
  EXPECT_EQ(change["after"][0], "obra_01.jpg");
  EXPECT_EQ(names(), original);  // nothing renamed before the approval
  // the model read every date and place before renaming
  EXPECT_NE(last_tool_result(model.requests()[1])
                .find("IMG_0009.jpg — tirada em 2024-03-09 07:05:00 — local: -23.53000, "
                      "-46.60000 — câmera: Canon R6"),
            std::string::npos)
      << last_tool_result(model.requests()[1]);
  // A single approval covers all ten renames; there is no second card to wait for.
  auto ok = e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/approve",
                         std::nullopt, e.token);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(e.wait(id, "done"), "done");
  // one change for the whole batch, numbered in the order the photos were taken
  json staged = e.cloud.call("GET", "/api/staged", std::nullopt, e.token).j;
  EXPECT_EQ(staged.size(), 1u);
  // Ten names left means that no photo was overwritten by another taking its name.
  ASSERT_EQ(names().size(), 10u);
  int k = 1;
  // The map gives the photos from the earliest to the latest while k counts from 1, so each date
  // is tied to the number it must have.
  for (const auto& [when, bytes] : by_date) {
    char name[32];
    // Two digits with a leading zero: obra_01 for the first and obra_10 for the last, which keeps
    // the order by name equal to the order by date.
    std::snprintf(name, sizeof name, "obra_%02d", k++);
    // the extension follows the photo's own, in lower case
    std::optional<std::string> found;
    // Either extension may be the right one: DSC_0099.JPG is second by date and becomes
    // obra_02.jpg, while WA0001.jpeg is the latest and becomes obra_10.jpeg.
    for (const char* ext : {".jpg", ".jpeg"}) {
      if (std::filesystem::exists(dir / (std::string(name) + ext))) {
        found = test::read_file(dir / (std::string(name) + ext));
      }
    }
    ASSERT_TRUE(found.has_value()) << name;
    // The bytes identify the photo, so this checks both its place in the order and that renaming
    // left its content alone.
    EXPECT_EQ(*found, bytes) << name << " is not the photo taken at " << when;
  }
  const std::string told = last_tool_result(model.requests()[2]);
  EXPECT_NE(told.find("Renomeadas 10 fotos em obra, numeradas pela data"), std::string::npos)
      << told;

  // The undo uses the id of the one staged change, so the ten names come back together.
  auto undo = e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/revert",
                           std::nullopt, e.token);
  EXPECT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(names(), original);
  for (const auto& [when, bytes] : by_date) {
    bool back = false;
    // Looks for the photo's bytes under the original names and stops reading once they are found.
    for (const auto& name : original) back = back || test::read_file(dir / name) == bytes;
    EXPECT_TRUE(back) << when;
  }
}

// A photo edited while the batch waited: the approval renames none of them.
TEST(EngineInCloud, ABatchWhosePhotoChangedMeanwhileRenamesNothing) {
  // There is no photos_info step this time: the rename finds the dates by itself. By date a.jpg
  // comes first, although b.jpg is written first.
  ScriptedModelServer model({call("photos_rename", {{"path", "."}, {"prefix", "f_"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  test::write_file(e.folder.path / "b.jpg",
                   engine::testing::jpeg_with_exif({"2024:01:02 00:00:00", {}, {}, "", ""}));
  test::write_file(e.folder.path / "a.jpg",
                   engine::testing::jpeg_with_exif({"2024:01:01 00:00:00", {}, {}, "", ""}));
  std::string id = e.start("Renomeie as fotos");
  json change = e.pending("");
  ASSERT_TRUE(change.is_object());
  // This has to happen after the change is staged and before it is approved; only then does the
  // approval meet a file that differs from the one reviewed.
  test::write_file(e.folder.path / "b.jpg", "editada");
  auto r = e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/approve",
                        std::nullopt, e.token);
  // The conflict is found before the first rename, so the body can say that nothing was renamed.
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_NE(r.body.find("nada foi renomeado"), std::string::npos) << r.body;
  // A failed approval does not fail the task: the run goes on to the model's next step and
  // completes.
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_TRUE(std::filesystem::exists(e.folder.path / "a.jpg"));
  EXPECT_EQ(test::read_file(e.folder.path / "b.jpg"), "editada");
  // f_01.jpg would be the new name of a.jpg, which nobody edited. Its absence shows that the batch
  // is all or nothing.
  EXPECT_FALSE(std::filesystem::exists(e.folder.path / "f_01.jpg"));
}

// Both parts hold the model's reply open so that the user's action surely arrives during a model
// call, and not before it or after it.
TEST(EngineInCloud, CancelAndPauseActMidRun) {
  {
    ScriptStep held = say("lento");
    held.hold = true;
    ScriptedModelServer model({held});
    EngineCloud e(model);
    std::string id = e.start("Espere");
    // Waits until the request is at the model server. Cancelling earlier could hit a task that had
    // not yet called the model.
    ASSERT_TRUE(model.wait_requests(1, std::chrono::seconds(5)));
    e.cloud.call("POST", "/api/tasks/" + id + "/cancel", std::nullopt, e.token);
    // The reply is still held here, so the cancellation takes effect without waiting for the model
    // to answer.
    EXPECT_EQ(e.wait(id, "cancelled"), "cancelled");
    model.release();
  }
  {
    ScriptStep held = call("dir_list", json::object());
    held.hold = true;
    ScriptedModelServer model({held, call("task_complete", complete())});
    EngineCloud e(model);
    std::string id = e.start("Pause no meio");
    ASSERT_TRUE(model.wait_requests(1, std::chrono::seconds(5)));
    e.cloud.call("POST", "/api/tasks/" + id + "/pause", std::nullopt, e.token);
    // Released only after the pause was asked for. The held reply arrives, and the run then stops
    // before its next turn.
    model.release();
    EXPECT_EQ(e.wait(id, "paused"), "paused");
    // One request so far: while paused, the engine does not ask the model for the second step.
    // Resuming lets it do so and the task completes.
    EXPECT_EQ(model.requests().size(), 1u);
    e.cloud.call("POST", "/api/tasks/" + id + "/resume", std::nullopt, e.token);
    EXPECT_EQ(e.wait(id, "done"), "done");
  }
}

// The audit runs after the task is done and uses the next scripted reply, in which the model gives
// a verdict in place of working on the task.
TEST(EngineInCloud, AnAuditAddsItsTurnAndVerdict) {
  ScriptedModelServer model(
      {call("task_complete", complete()),
       call("critic_verdict", {{"verdict", "aprovado_com_ressalvas"}, {"justificativa", "Ok."}})});
  EngineCloud e(model);
  std::string id = e.start("Tarefa simples");
  EXPECT_EQ(e.wait(id, "done"), "done");
  auto r = e.cloud.call("POST", "/api/tasks/" + id + "/audit", std::nullopt, e.token);
  EXPECT_EQ(r.status, 200) << r.body;
  std::string verdict;
  // The audit request returns before the verdict is known, so the task is polled: up to 300 tries
  // of 20 ms, about 6 seconds plus the calls. Until then the verdict is not a string and the loop
  // goes on.
  for (int i = 0; i < 300 && verdict.empty(); ++i) {
    json task = e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).j;
    if (task["verdict"].is_string()) verdict = task["verdict"];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(verdict, "aprovado_com_ressalvas");
  // The audit adds a turn of its own at the end of the chat; its text must open with the audit
  // heading.
  const std::string text = e.chat(id).back()["parts"][0]["text"].get<std::string>();
  EXPECT_EQ(text.rfind("**Auditoria independente**", 0), 0u);
}

// The executable, started as operators start it, wires the engine on its
// own: a task runs on the account's stored and active profile, its key opened
// for the call.
TEST(EngineInCloud, TheExecutableRunsATaskOnTheStoredActiveProfile) {
  ScriptedModelServer model({call("task_complete", complete())});
  TempDir dir;
  TempDir folder;
  // An ASSERT that fails returns from the test at once, so the process is stopped in a destructor.
  // Declared after the model server and the folders, this object is destroyed first: the process
  // is gone before they are.
  struct Running {
    test::CloudProcess proc;
    ~Running() { test::stop_process(proc, SIGKILL); }
  } running{test::start_process(dir.path / "dados", dir.path / "stderr.log")};
  // Uses EXPECT because an ASSERT cannot return from a lambda that has a value to give. A failed
  // call is reported with its path and the flow goes on; the ids and the token are checked where
  // an empty one would make the rest meaningless.
  auto ask = [&](const std::string& method, const std::string& path,
                 const std::optional<json>& body, const std::string& token) {
    auto r = test::http_request(method, running.proc.base + path, body, token);
    EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
    return r.j;
  };

  // Registration must name the version of the terms being accepted, so it is read from the service
  // and not written here.
  json terms = ask("GET", "/api/auth/termos", std::nullopt, {});
  const std::string token = ask("POST", "/api/auth/register",
                                json{{"email", "exe@exemplo.com.br"},
                                     {"password", "senha-forte-1"},
                                     {"display_name", "Maria da Silva"},
                                     {"documento", "123.456.789-01"},
                                     {"aceite_termos_versao", terms["versao"]}},
                                {})
                                .value("access_token", "");
  ASSERT_FALSE(token.empty());
  // The profile points at the scripted server, and it reaches the executable only through the
  // routes, as a user would enter it.
  auto p = model.profile();
  const std::string profile = ask("POST", "/api/model-profiles",
                                  json{{"label", "Roteiro"},
                                       {"wire_format", p.wire_format},
                                       {"base_url", p.base_url},
                                       {"model", p.model},
                                       {"api_key", p.api_key}},
                                  token)
                                  .value("id", "");
  // Storing a profile and making it active are separate steps; both, and the scope below, come
  // before the task that depends on them.
  ask("POST", "/api/model-profiles/" + profile + "/activate", std::nullopt, token);
  ask("POST", "/api/scope",
      json{{"root_path", folder.path.string()},
           {"allowed_paths", json::array()},
           {"autonomy_level", "ask_on_irreversible"}},
      token);
  const std::string id = ask("POST", "/api/tasks", json{{"description", "Tarefa simples"}}, token)
                             .value("task_id", "");
  ASSERT_FALSE(id.empty());

  std::string status;
  // Up to 750 waits of 20 ms, about 15 seconds. It also stops on error so that a failed run is
  // reported at once and not after the whole wait.
  for (int i = 0; i < 750 && status != "done" && status != "error"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = ask("GET", "/api/tasks/" + id, std::nullopt, token).value("status", "");
  }
  EXPECT_EQ(status, "done");
  ASSERT_EQ(model.requests().size(), 1u);
  // The key went into the profile store and has to come out unchanged in the header of the model
  // call.
  EXPECT_EQ(model.auth_headers().back(), "Bearer " + p.api_key);
  // The normal end is a SIGTERM, which the service must handle by leaving with code 0. The value
  // is a wait status: WIFEXITED is false if the signal itself killed the process.
  const int exit = test::stop_process(running.proc, SIGTERM);
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
}

}  // namespace
}  // namespace zavo::cloud
