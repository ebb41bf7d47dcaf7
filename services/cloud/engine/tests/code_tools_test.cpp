// The programmer's tools before anything runs: what a package name may be,
// what waits for the user, and how the rest of a long output is read.
#include <gtest/gtest.h>

#include "memory_host.hpp"
#include "tools/registry.hpp"

namespace zavo::engine::detail {
namespace {

class CodeTools : public ::testing::Test {
 protected:
  CodeTools() : env(host.env(ModelProfile{})), scope(host.root(), {}) {}

  ToolOutcome run(const std::string& name, json args) {
    return task_registry({}).execute(ctx, ToolCall{"1", name, std::move(args)});
  }

  testing::MemoryHost host;
  RunEnv env;
  ScopeGuard scope;
  ToolContext ctx{env, scope, nullptr};
};

TEST_F(CodeTools, OnlyPlainPackageNamesReachTheInstallAndNothingIsAskedForTheRest) {
  for (const char* bad :
       {"x; rm -rf ~", "--index-url=http://127.0.0.1/", "../pacote", "git+https://127.0.0.1/x.git",
        "pacote @ file:///tmp/x", "$(id)", "-e.", "a b", ""}) {
    SCOPED_TRACE(bad);
    ToolOutcome out = run("install_packages", {{"packages", {bad}}});
    EXPECT_EQ(out.status, "error");
    EXPECT_NE(out.result.find("nome de pacote inválido"), std::string::npos) << out.result;
  }
  EXPECT_TRUE(host.changes().empty());
  ToolOutcome ok =
      run("install_packages", {{"packages", {"requests==2.31.0", "pandas[excel]>=2,<3", "numpy"}}});
  EXPECT_EQ(ok.status, "done") << ok.result;
  ASSERT_EQ(host.changes().size(), 1u);
  const ChangeRequest c = host.changes()[0];
  EXPECT_EQ(c.detail["kind"], "shell_confirm");
  const std::string script = c.detail["params"]["script"];
  // the project's own environment, never the system's Python
  EXPECT_NE(script.find("python3 -m venv .venv"), std::string::npos) << script;
  EXPECT_NE(script.find(".venv/bin/python -m pip install"), std::string::npos) << script;
  EXPECT_NE(script.find("'pandas[excel]>=2,<3'"), std::string::npos) << script;
}

TEST_F(CodeTools, TheTestsWaitForTheUserAndARejectionRunsNothing) {
  host.put("proj/test_a.py", "import unittest\n");
  host.decide = [](const ChangeRequest&) { return Decision{"rejected", "", "agora não", "", ""}; };
  ToolOutcome out = run("run_tests", {{"path", "proj"}});
  EXPECT_EQ(out.status, "rejected");
  ASSERT_EQ(host.changes().size(), 1u);
  EXPECT_EQ(host.changes()[0].tool_name, "run_tests");
  EXPECT_EQ(host.changes()[0].detail["params"]["runner"], "python");
  // nothing ran, so there is no output to read
  ToolOutcome rest = run("command_output_read", json::object());
  EXPECT_EQ(rest.status, "error");
  EXPECT_NE(rest.result.find("nenhum comando rodou"), std::string::npos);
}

TEST_F(CodeTools, APackageJsonWithoutPythonIsTestedWithNodesRunner) {
  host.put("js/package.json", "{}");
  host.put("js/a.test.js", "");
  run("run_tests", {{"path", "js"}});
  ASSERT_EQ(host.changes().size(), 1u);
  EXPECT_EQ(host.changes()[0].detail["params"]["runner"], "node");
  EXPECT_NE(host.changes()[0].detail["params"]["script"].get<std::string>().find(
                "node --test --test-reporter=tap"),
            std::string::npos);
}

TEST_F(CodeTools, TheWholeOutputIsReadPageByPage) {
  ctx.last_command_output = std::string(9000, 'a') + "fim";
  ToolOutcome first = run("command_output_read", json::object());
  EXPECT_NE(first.result.find("(continua: offset 6000 de 9003 bytes)"), std::string::npos);
  ToolOutcome second = run("command_output_read", {{"offset", 6000}});
  EXPECT_EQ(second.result, std::string(3000, 'a') + "fim\n(fim da saída)");
  EXPECT_EQ(run("command_output_read", {{"offset", 9003}}).status, "error");
}

}  // namespace
}  // namespace zavo::engine::detail
