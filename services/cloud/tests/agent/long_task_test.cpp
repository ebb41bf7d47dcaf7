// Long tasks through the real service: the conversation stays inside the
// model's context window, and a provider's "too long" refusal is survived.
#include <gtest/gtest.h>

#include <fstream>

#include "engine_cloud.hpp"
#include "reading_model.hpp"

namespace zavo::cloud {
namespace {

using engine::testing::call;
using engine::testing::ReadingModel;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using test_agent::complete;
using test_agent::EngineCloud;

// Goes into the profile through small_window and is the bound the first test measures requests
// against. The scripted refusal bodies repeat 16000 as plain text, so a change here has to be made
// there too.
constexpr int kWindow = 16000;

engine::ModelProfile small_window(const ScriptedModelServer& model,
                                  const std::string& wire = "openai-compatible") {
  engine::ModelProfile p = model.profile(wire);
  p.context_window_tokens = kWindow;
  return p;
}

// Tokens of a request body by the rule of thumb of three bytes a token,
// which overstates real tokenisers on Portuguese text and JSON.
long long body_tokens(const json& body) { return static_cast<long long>(body.dump().size()) / 3; }

// Keeps the order of arrival, which lets callers treat index 0 as the first such event. An event
// without a tool_name compares as an empty string and is left out.
std::vector<json> events_named(const std::vector<json>& events, const std::string& name) {
  std::vector<json> out;
  for (const auto& e : events) {
    if (e.value("tool_name", "") == name) out.push_back(e);
  }
  return out;
}

// The documents together far exceed the window, so the task can finish only if older pages are
// condensed on the way. The test checks three sides of that: the size of each request, the facts
// in the final summary, and the events the user sees.
TEST(LongTask, TwelveFilesOnASmallWindowCompleteAndTheAnswerKeepsTheFirstFilesFact) {
  std::vector<std::string> names;
  // Gives contrato_101.txt to contrato_112.txt; the names have one width, so they sort in the same
  // order as they are numbered.
  for (int i = 1; i <= 12; ++i) names.push_back("contrato_" + std::to_string(100 + i) + ".txt");
  ScriptedModelServer model;
  // Answers are computed from each request, not taken from a fixed list, because the number of
  // calls depends on how pages and compactions fall. That is why the count below is only a lower
  // bound.
  model.respond_with(ReadingModel(names));
  EngineCloud e(model, RunLimits{120, 600}, small_window(model));
  for (int i = 1; i <= 12; ++i) {
    char fact[32];
    // For i = 1 this gives FATO-01-multa, a different fact for each file. The loop counts from 1
    // to match the fact numbers, hence names[i - 1] for the file.
    std::snprintf(fact, sizeof fact, "FATO-%02d-multa", i);
    test::write_file(e.folder.path / names[i - 1], ReadingModel::document(fact, 24000));
  }
  const std::string id = e.start("Leia os doze contratos e liste as observações decisivas.");
  ASSERT_EQ(e.wait(id, "done", std::chrono::seconds(120)), "done");

  const auto requests = model.requests();
  ASSERT_GT(requests.size(), 24U);  // every file read, most in two pages
  // The answer's max_tokens counts against the window together with the prompt. With max_tokens at
  // 4000, for example, the body must stay below 12000 estimated tokens, which is 36000 bytes. A
  // request without the field counts as reserving 0.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_LT(body_tokens(requests[i]) + requests[i].value("max_tokens", 0), kWindow)
        << "request " << i;
  }
  const json turns = e.chat(id);
  // A reference into turns, which therefore has to stay alive until the last check on the summary.
  // The completion is the last part of the last turn.
  const json& done = turns.back()["parts"].back();
  // rfind with position 0 can match only at the start, so this is a prefix test; the other checks
  // on opening words use the same form.
  ASSERT_EQ(done["params"].value("summary", "").rfind("Fatos dos contratos", 0), 0U);
  const auto facts = ReadingModel::facts_in(done["params"]["summary"].get<std::string>());
  // The first file's fact is the oldest in the conversation and has to outlive every later
  // compaction, while the twelfth is the newest. Finding both shows that neither end was dropped.
  EXPECT_NE(std::find(facts.begin(), facts.end(), "FATO-01-multa"), facts.end())
      << done["params"]["summary"];
  EXPECT_NE(std::find(facts.begin(), facts.end(), "FATO-12-multa"), facts.end());

  const auto events = e.events(id);
  const auto memory = events_named(events, "__memoria__");
  // Proves that compaction really took place, without which the size checks would say little, and
  // protects the access to memory[0].
  ASSERT_FALSE(memory.empty());
  EXPECT_EQ(memory[0]["verb_human"].get<std::string>().rfind("Memória da tarefa compactada", 0),
            0U);
  // The meter shows the real share of the window, not a flat 100 %.
  for (const auto& c : events_named(events, "__context__")) {
    EXPECT_LT(c["detail"]["percentual_ocupado"].get<double>(), 100.0);
    // The ceiling reported to the user must be the profile's window, not some default of the
    // service.
    EXPECT_EQ(c["detail"]["teto_efetivo"], kWindow);
  }
}

// Both reads succeed, the third request is refused, the fourth asks for a summary and the fifth
// carries on with the condensed conversation. The script is consumed in that order, so an extra or
// missing call would shift every later answer.
TEST(LongTask, AContextTooLongRefusalIsFollowedByAHarderCompactionAndTheTaskGoesOn) {
  // Each wire format's documented refusal, once, in the middle of a task.
  struct Case {
    std::string wire;
    int status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"openai-compatible", 400,
       R"({"error":{"message":"This model's maximum context length is 16000 tokens. However, your messages resulted in 19514 tokens.","type":"invalid_request_error","code":"context_length_exceeded"}})"},
      {"anthropic", 400,
       R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 19514 tokens > 16000 maximum"}})"},
  };
  // Each wire format gets its own model server and service, so request counts and events start
  // from nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    ScriptStep refused;
    refused.status = c.status;
    refused.error_body = c.body;
    ScriptedModelServer model(
        {call("file_read", {{"path", "a.txt"}}), call("file_read", {{"path", "b.txt"}}), refused,
         engine::testing::say("Resumo: a e b lidos."), call("task_complete", complete())});
    EngineCloud e(model, RunLimits{}, small_window(model, c.wire));
    test::write_file(e.folder.path / "a.txt", ReadingModel::document("FATO-01-a", 9000));
    test::write_file(e.folder.path / "b.txt", ReadingModel::document("FATO-02-b", 9000));
    const std::string id = e.start("Leia a.txt e b.txt");
    ASSERT_EQ(e.wait(id, "done", std::chrono::seconds(30)), "done");
    const auto requests = model.requests();
    // Must hold before indexes 3 and 4 are used. Exactly five also rules out the refused request
    // being sent again before the summary.
    ASSERT_EQ(requests.size(), 5U);
    // The retry is smaller than the refused request, and it was the summary
    // call (no tools) that came between them.
    EXPECT_FALSE(requests[3].contains("tools"));
    // Index 2 is the refused request and index 4 the one after the summary; their serialised sizes
    // in bytes are compared, so no token estimate is involved.
    EXPECT_LT(requests[4].dump().size(), requests[2].dump().size());
    // A task may report more than one compaction, so a single event that carries the flag is
    // enough; events without it count as false.
    bool after_refusal = false;
    for (const auto& ev : events_named(e.events(id), "__memoria__")) {
      after_refusal |= ev["detail"].value("apos_recusa_do_provedor", false);
    }
    EXPECT_TRUE(after_refusal);
  }
}

// Here the summary call itself fails after the provider's refusal. The task must still go on, with
// the text the model wrote beside its tool calls standing in for the summary.
TEST(LongTask, AFailedSummaryKeepsTheNotesAndTheTaskGoesOn) {
  ScriptStep refused;
  refused.status = 400;
  refused.error_body =
      R"({"error":{"message":"maximum context length exceeded","code":"context_length_exceeded"}})";
  // A failure no retry would mend (a transient one is tried again first).
  ScriptStep broken;
  // The same status as the refusal before it, but with no mention of context length, so only the
  // body tells the two failures apart.
  broken.status = 400;
  broken.error_body =
      R"({"error":{"message":"requisição recusada","type":"invalid_request_error"}})";
  // The third argument of the first call is the text that goes with it. It is the note the last
  // check looks for in the memory message.
  ScriptedModelServer model({call("file_read", {{"path", "a.txt"}}, "Anotei FATO-01-a."),
                             call("file_read", {{"path", "b.txt"}}), refused, broken,
                             call("task_complete", complete())});
  EngineCloud e(model, RunLimits{}, small_window(model));
  test::write_file(e.folder.path / "a.txt", ReadingModel::document("FATO-01-a", 9000));
  test::write_file(e.folder.path / "b.txt", ReadingModel::document("FATO-02-b", 9000));
  const std::string id = e.start("Leia a.txt e b.txt");
  ASSERT_EQ(e.wait(id, "done", std::chrono::seconds(30)), "done");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 5U);
  // The memory is the second message of the request that follows the failed summary.
  // get<std::string> throws if the content is a list of blocks, so this also requires plain text.
  const std::string memory = requests[4]["messages"][1]["content"].get<std::string>();
  EXPECT_EQ(memory.rfind("[Memória de trabalho da tarefa]", 0), 0U) << memory;
  EXPECT_NE(memory.find("Anotei FATO-01-a."), std::string::npos) << memory;
}

// Cache breakpoints anywhere in a request body.
int breakpoints(const json& j) {
  // Walks the whole tree: an object adds one if it holds the key itself, then adds what its values
  // hold. {"system":[{"cache_control":{}}]} gives 0 for the outer object, 1 for the block inside
  // the array, so 1 in all. Strings, numbers and null add 0.
  int n = 0;
  if (j.is_object()) {
    n += j.contains("cache_control") ? 1 : 0;
    for (const auto& [k, v] : j.items()) n += breakpoints(v);
  } else if (j.is_array()) {
    for (const auto& v : j) n += breakpoints(v);
  }
  return n;
}

// Plain string content cannot carry a marker and gives false. The emptiness test must come before
// back(), which is undefined on an empty array. The message must have a content field.
bool marked_last_block(const json& message) {
  const json& content = message["content"];
  return content.is_array() && !content.empty() && content.back().contains("cache_control");
}

// Three reads and a completion give four requests, each repeating the conversation so far and
// adding to its end. A cached prefix is reused only if a marker stands where an earlier request
// put one.
TEST(LongTask, AnthropicRequestsCarryCacheBreakpointsOnTheMovingEnd) {
  ScriptedModelServer model(
      {call("file_read", {{"path", "a.txt"}}), call("file_read", {{"path", "b.txt"}}),
       call("file_read", {{"path", "c.txt"}}), call("task_complete", complete())});
  EngineCloud e(model, RunLimits{}, model.profile("anthropic"));
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) test::write_file(e.folder.path / f, f);
  const std::string id = e.start("Leia a, b e c");
  ASSERT_EQ(e.wait(id, "done"), "done");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 4U);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const json& r = requests[i];
    EXPECT_LE(breakpoints(r), 4);  // the documented maximum
    // A marker covers everything before it, so one on the last tool takes in the whole tool list,
    // and one on the last system block the whole system prompt.
    EXPECT_TRUE(r["tools"].back().contains("cache_control"));
    EXPECT_TRUE(r["system"].back().contains("cache_control"));
    const json& msgs = r["messages"];
    EXPECT_TRUE(marked_last_block(msgs.back()));
    // The first request has no predecessor. From the second on, the tools, the system prompt, the
    // previous end and the new end use up all four breakpoints, so one more anywhere would break
    // the limit above.
    if (i >= 1) {
      // The end of the previous request stays marked, so it is read from cache.
      const json& previous_end = msgs[requests[i - 1]["messages"].size() - 1];
      // The index comes from the previous request's message count: if that one had 1 message,
      // message 0 is checked here. It relies on messages only being added at the end.
      EXPECT_TRUE(marked_last_block(previous_end)) << previous_end.dump();
    }
  }
}

TEST(LongTask, APromptCacheProfileMovesItsMarkerWithTheConversation) {
  ScriptedModelServer model(
      {call("file_read", {{"path", "a.txt"}}), call("task_complete", complete())});
  engine::ModelProfile p = model.profile();
  p.supports_prompt_cache = true;
  EngineCloud e(model, RunLimits{}, p);
  test::write_file(e.folder.path / "a.txt", "conteúdo de a");
  const std::string id = e.start("Leia a");
  ASSERT_EQ(e.wait(id, "done"), "done");
  // The second request is the first to carry the file's content. at() throws if it never came,
  // where plain indexing would be undefined.
  const json last = model.requests().at(1)["messages"].back();
  EXPECT_EQ(last["role"], "tool");
  EXPECT_TRUE(marked_last_block(last)) << last.dump();
  // Turning the content into blocks to hold the marker must not alter the text the model reads.
  EXPECT_EQ(last["content"].back()["text"], "conteúdo de a");
}

// The process's peak resident memory so far, in bytes.
long long peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is six characters long, hence substr(6). stoll skips the padding and stops at the
    // unit, so "VmHWM:  2048 kB" gives 2048, times 1024 is 2097152 bytes.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

// A text file of about `mib` MiB written a line at a time, with `last` as its
// final line and `needle` on the line numbered `needle_line`.
void write_big(const std::filesystem::path& file, int mib, const std::string& last,
               const std::string& needle = {}, int needle_line = 0) {
  std::ofstream out(file, std::ios::binary);
  const std::string row = "registro;cliente;valor com ação e reajuste;" + std::string(40, 'z');
  // The 8 extra bytes are six digits, the semicolon and the newline. In UTF-8 the row has 85
  // bytes, so 31 MiB is 32505856 / 93 = 349525 lines. Lower line numbers have fewer digits, which
  // leaves the file a little under the nominal size.
  const long long lines =
      (static_cast<long long>(mib) << 20) / static_cast<long long>(row.size() + 8);
  // Lines count from 1, so the default needle_line of 0 matches none. Writing row by row avoids
  // holding the whole text in memory.
  for (long long i = 1; i <= lines; ++i) {
    out << i << ';' << (i == needle_line ? needle : row) << '\n';
  }
  out << last << '\n';
}

// The final line is the only one with the fact, so the model can report it only after paging
// through everything before it.
TEST(LongTask, AThirtyMegabyteFileIsReadToItsEndPageByPageInBoundedMemory) {
  ScriptedModelServer model;
  // Requests carry pages of the file, and storing hundreds of them would swell the memory being
  // measured. The total is therefore taken from received(), not from the stored list.
  model.keep_requests(2);
  model.respond_with(ReadingModel({"grande.txt"}));
  EngineCloud e(model, RunLimits{1000, 600});
  write_big(e.folder.path / "grande.txt", 31, "FATO-99-fim");
  ASSERT_GT(std::filesystem::file_size(e.folder.path / "grande.txt"), std::uintmax_t{30} << 20);
  // The peak starts over here (Linux: clear_refs 5), past the sign-up's
  // password hashing.
  std::ofstream("/proc/self/clear_refs") << "5";
  // Taken after the file is written and the peak reset, so the difference covers the task alone.
  const long long before = peak_memory();
  const std::string id = e.start("Leia grande.txt inteiro.");
  ASSERT_EQ(e.wait(id, "done", std::chrono::seconds(240)), "done");
  const long long grown = peak_memory() - before;
  // Every page was asked for: over 300 reads of at most 100 000 bytes.
  EXPECT_GT(model.received(), 300U);
  const json done = e.chat(id).back()["parts"].back();
  EXPECT_NE(done["params"].value("summary", "").find("FATO-99-fim"), std::string::npos);
  // Reading the file whole, even once, would take more than this.
  EXPECT_LT(grown, 30LL << 20) << grown;
}

TEST(LongTask, TextSearchFindsAWordInAThirtyMegabyteFileAndSaysWhatItSkipped) {
  // The query is in capitals and the text in small letters, so a hit also shows that case is
  // ignored. The second call names a file that does not exist, and the task must survive it.
  ScriptedModelServer model({call("text_search", {{"query", "AGULHA"}, {"contexto", 1}}),
                             call("text_search", {{"query", "x"}, {"path", "sumido.txt"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  write_big(e.folder.path / "grande.txt", 31, "fim", "aqui está a agulha perdida", 300000);
  // The explicit length carries the zero byte into the file; built from the literal alone, the
  // string would end after its first byte.
  std::ofstream(e.folder.path / "foto.bin", std::ios::binary)
      << std::string("\x01\x00\x02agulha", 9);
  std::ofstream(e.folder.path / "curto.txt") << "sem nada\n";
  const std::string id = e.start("Procure agulha");
  ASSERT_EQ(e.wait(id, "done", std::chrono::seconds(60)), "done");
  // A tool's result travels in the request after the call, so the first search is found in
  // requests[1] and the second in requests[2].
  const std::string result = test_agent::last_tool_result(model.requests()[1]);
  // The number appears twice: once from the search, once from the row itself, which write_big
  // begins with its line number. Their agreement proves the count is right deep into the file.
  EXPECT_NE(result.find("grande.txt:300000: 300000;aqui está a agulha perdida"), std::string::npos)
      << result;
  // Neighbouring lines, asked for with contexto 1, are set off by a hyphen where the match has a
  // colon.
  EXPECT_NE(result.find("grande.txt:299999-"), std::string::npos) << result;
  EXPECT_NE(result.find("grande.txt:300001-"), std::string::npos) << result;
  EXPECT_NE(result.find("Não pesquisados: 1 arquivos que não são de texto (foto.bin)"),
            std::string::npos)
      << result;
  EXPECT_NE(test_agent::last_tool_result(model.requests()[2])
                .find("pasta ou arquivo não encontrado: sumido.txt"),
            std::string::npos);
}

TEST(LongTask, RowsOfALargeTableAreReadByLineNumberAndCounted) {
  // The second read asks for 10 lines from 199999 in a table of 200000, so only two are there to
  // return.
  ScriptedModelServer model(
      {call("file_read", {{"path", "tabela.csv"}, {"linha_inicial", 150000}, {"linhas", 3}}),
       call("file_read", {{"path", "tabela.csv"}, {"linha_inicial", 199999}, {"linhas", 10}}),
       call("text_search", {{"query", "especial"}, {"path", "tabela.csv"}, {"contar", true}}),
       call("task_complete", complete())});
  EngineCloud e(model);
  {
    // The inner block closes the stream, so the table is fully on disk before the task starts.
    std::ofstream out(e.folder.path / "tabela.csv", std::ios::binary);
    for (int i = 1; i <= 200000; ++i) {
      // Rows end in CRLF while the expected results have only a newline, so the reader must drop
      // the carriage return. Every thousandth row is marked: 200000 / 1000 = 200, the count
      // expected at the end.
      out << "linha " << i << (i % 1000 == 0 ? ";especial" : ";comum") << "\r\n";
    }
  }
  const std::string id = e.start("Leia a tabela");
  ASSERT_EQ(e.wait(id, "done", std::chrono::seconds(60)), "done");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 4U);
  const std::string middle = test_agent::last_tool_result(requests[1]);
  EXPECT_NE(middle.find("150000: linha 150000;especial\n150001: linha 150001;comum\n150002: linha "
                        "150002;comum\n"),
            std::string::npos)
      << middle;
  // Three lines from 150000 end at 150002, so the result points to 150003 as the place to go on.
  EXPECT_NE(middle.find("linha_inicial 150003"), std::string::npos) << middle;
  const std::string end = test_agent::last_tool_result(requests[2]);
  EXPECT_NE(end.find("200000: linha 200000;especial\n[fim do arquivo]"), std::string::npos) << end;
  const std::string counted = test_agent::last_tool_result(requests[3]);
  EXPECT_NE(counted.find("tabela.csv: 200 linhas"), std::string::npos) << counted;
}

}  // namespace
}  // namespace zavo::cloud
