// Edits whose passage the model retyped with other whitespace, through the
// tool loop with the scripted model over loopback.
#include <gtest/gtest.h>

#include "memory_host.hpp"
#include "scripted_model_server.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::engine {
namespace {

using testing::call;
using testing::MemoryHost;
using testing::ScriptedModelServer;

// Searches backwards because a request carries the whole conversation so far, and the newest tool
// answer is the one wanted. If there is none it returns an empty string, which fails the caller's
// search for the expected words.
std::string last_tool_result(const json& request) {
  const auto& msgs = request["messages"];
  for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
    if ((*it)["role"] == "tool") return (*it)["content"].get<std::string>();
  }
  return {};
}

struct NearMiss {
  const char* kind;
  std::string file;
  std::string old_text;
  std::string new_text;
  std::string after;        // the file once edited; empty: unchanged
  std::string result_says;  // in the tool's answer
};

TEST(FileEditNearMiss, EachKindIsAppliedWhenUniqueOrNamesTheClosestLine) {
  // In the indentation case the model uses 2 spaces per level and the file 4. The replacement is
  // rescaled: "    return 2" goes in with 8 spaces and the added "  return 0" with 4. In the last
  // case the trailing space in "x = 1 " rules out an exact match, and ignoring whitespace fits two
  // lines, so nothing is changed.
  const std::vector<NearMiss> cases{
      {"CRLF enviado a um arquivo LF", "a = 1\nb = 2\nc = 3\n", "a = 1\r\nb = 2\r\n",
       "a = 10\r\nb = 20\r\n", "a = 10\nb = 20\nc = 3\n", "quebras de linha"},
      {"espaços no fim das linhas", "total = 1   \nfim\n", "total = 1\nfim", "total = 2\nfim",
       "total = 2\nfim\n", "espaços no fim das linhas"},
      {"recuo de 2 e não 4 espaços", "def f():\n    if x:\n        return 1\n",
       "def f():\n  if x:\n    return 1", "def f():\n  if x:\n    return 2\n  return 0",
       "def f():\n    if x:\n        return 2\n    return 0\n", "recuo de 2 espaços"},
      {"espaços e não tabulação", "func main() {\n\tfmt.Println(1)\n}\n",
       "func main() {\n    fmt.Println(1)\n}", "func main() {\n    fmt.Println(2)\n}",
       "func main() {\n\tfmt.Println(2)\n}\n", "1 tabulação no arquivo"},
      {"um trecho que não existe", "func main() {\n\tfmt.Println(1)\n}\n",
       "func main() {\n\tfmt.Println(3)\n}", "x", "", "Difere na linha 2"},
      {"ambíguo ignorando o recuo", "if a:\n    x = 1\nif b:\n  x = 1\n", "x = 1 ", "x = 2", "",
       "aparece 2 vezes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The first step makes the edit and the second ends the run. The second request, index 1, is
    // therefore the one that carries the edit's result.
    ScriptedModelServer server(
        {call("file_edit", {{"path", "f.txt"}, {"old_text", c.old_text}, {"new_text", c.new_text}}),
         call("task_complete", {{"summary", "ok"}, {"criticidade", "baixa"}})});
    MemoryHost host;
    host.put("f.txt", c.file);
    RunEnv env = host.env(server.profile());
    ASSERT_EQ(Agent().run(env).status, "done");
    EXPECT_EQ(host.get("f.txt"), c.after.empty() ? c.file : c.after);
    const std::string said = last_tool_result(server.requests()[1]);
    EXPECT_NE(said.find(c.result_says), std::string::npos) << said;
    // Only an applied edit must open with "Aplicado". `rfind` with position 0 tests for a prefix.
    if (!c.after.empty()) {
      EXPECT_EQ(said.rfind("Aplicado", 0), 0U) << said;
    }
  }
}

}  // namespace
}  // namespace zavo::engine
