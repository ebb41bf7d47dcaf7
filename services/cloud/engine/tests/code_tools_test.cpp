// The programmer's tools: what a package name may be, what waits for the
// user, the scripts for each shell, the live output of a long run, and how
// the rest of a long output is read.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "memory_host.hpp"
#include "tool_fixture.hpp"
#include "tools/command_feed.hpp"
#include "tools/command_scripts.hpp"
#include "tools/registry.hpp"

namespace zavo::engine::detail {
namespace {

class CodeTools : public testing::ToolFixture {};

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

namespace zavo::engine::detail {
namespace {

// The running events of one tool that carry output so far.
std::vector<json> partial_events(const testing::MemoryHost& host, const std::string& tool) {
  std::vector<json> out;
  for (const auto& e : host.events()) {
    if (e.value("tool_name", "") == tool && e.value("status", "") == "running" &&
        e["detail"].value("parcial", false)) {
      out.push_back(e);
    }
  }
  return out;
}

// A test run that prints its results over a second and a half: the live
// activity gets the output so far while it runs, growing, a few events and
// not one per line, and the tool's own event has it all at the end.
TEST_F(CodeTools, ALongTestRunShowsItsGrowingOutputWhileItRuns) {
  host.put("proj/test_a.py", "import unittest\n");
  std::vector<std::size_t> seen_while_running;
  host.stream_shell = [&](const std::string&, const std::function<void(const std::string&)>& out) {
    std::string all;
    for (int i = 0; i < 30; ++i) {
      const std::string line = "test_" + std::to_string(i) + " ... ok\n";
      all += line;
      out(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen_while_running.push_back(partial_events(host, "run_tests").size());
    }
    return ShellResult{0, all + "Ran 30 tests in 1.5s\n\nOK\n"};
  };
  ToolOutcome out = run("run_tests", {{"path", "proj"}, {"runner", "unittest"}});
  ASSERT_EQ(out.status, "done") << out.result;
  // before the command ended, events had arrived with growing output
  ASSERT_FALSE(seen_while_running.empty());
  EXPECT_GE(seen_while_running.back(), 3u);
  const auto partials = partial_events(host, "run_tests");
  // at most one per 300 ms (and the first at once): 1.5 s gives 6, never 30
  EXPECT_LE(partials.size(), 7u);
  std::size_t before = 0;
  for (const auto& e : partials) {
    const std::string shown = e["detail"]["output"];
    EXPECT_GT(shown.size(), before);
    EXPECT_EQ(shown.rfind("test_0 ... ok\n", 0), 0u);
    EXPECT_EQ(e["verb_human"], out.verb_human);
    before = shown.size();
  }
  EXPECT_NE(out.event_detail["output"].get<std::string>().find("Ran 30 tests"), std::string::npos);
}

// The live events keep only the output's end, cut on a character.
TEST(CommandFeedTest, KeepsTheTailOfALongOutputOnACharacter) {
  testing::MemoryHost host;
  {
    CommandFeed feed(host, "shell_execute", "Executando", std::chrono::milliseconds(300), 10);
    feed.add(std::string(20, 'a') + "çççç");
  }
  const auto events = partial_events(host, "shell_execute");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["detail"]["output"], "aaçççç");
  EXPECT_EQ(events[0]["detail"]["bytes_recebidos"], 28);
  EXPECT_EQ(events[0]["detail"]["cortado"], true);
}

// Each shell gets a script it runs: the project's own Python where it lives
// on that system, words quoted for that shell, and the program's exit code.
TEST(CommandScripts, EachShellGetsItsOwnScript) {
  struct Case {
    CommandShell shell;
    std::string script;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::string odd = "tests/it's.py";
  const Case cases[] = {
      {CommandShell::sh,
       test_script(CommandShell::sh, "pytest", odd),
       {".venv/bin/python", "-m pytest -q", "'tests/it'\\''s.py'", "2>&1"},
       {"Scripts", "$LASTEXITCODE"}},
      {CommandShell::powershell,
       test_script(CommandShell::powershell, "pytest", odd),
       {"Test-Path '.venv\\Scripts\\python.exe'", "& $py -m pytest -q", "'tests/it''s.py'",
        "$env:PYTHONUTF8 = '1'", "exit $LASTEXITCODE"},
       {".venv/bin", "2>&1", "export "}},
      {CommandShell::powershell,
       test_script(CommandShell::powershell, "python", ""),
       {"Write-Output '@@runner pytest'", "Write-Output '@@runner unittest'",
        "& $py -c 'import pytest' 2>$null"},
       {"/dev/null", "fi\n"}},
      {CommandShell::powershell,
       test_script(CommandShell::powershell, "node", "a.test.js"),
       {"& node --test --test-reporter=tap 'a.test.js'", "exit $LASTEXITCODE"},
       {"2>&1"}},
      {CommandShell::powershell,
       package_install_script(CommandShell::powershell, {"pandas[excel]>=2,<3"}),
       {"& python -m venv .venv",
        "& '.venv\\Scripts\\python.exe' -m pip install --disable-pip-version-check --no-input "
        "'pandas[excel]>=2,<3'",
        "exit $LASTEXITCODE"},
       {"python3", ".venv/bin"}},
      {CommandShell::powershell,
       package_list_script(CommandShell::powershell),
       {"& '.venv\\Scripts\\python.exe' -m pip list", "Write-Output '@@sem-venv'"},
       {".venv/bin"}},
      {CommandShell::sh,
       package_list_script(CommandShell::sh),
       {".venv/bin/python -m pip list", "echo '@@sem-venv'"},
       {"Scripts"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    for (const auto& p : c.present) EXPECT_NE(c.script.find(p), std::string::npos) << p;
    for (const auto& a : c.absent) EXPECT_EQ(c.script.find(a), std::string::npos) << a;
  }
}

// The tool writes for the shell the user's machine runs.
TEST_F(CodeTools, AWindowsMachineIsAskedToApproveAPowerShellScript) {
  host.shell = CommandShell::powershell;
  host.put("proj/test_a.py", "");
  run("run_tests", {{"path", "proj"}});
  run("install_packages", {{"path", "proj"}, {"packages", {"requests"}}});
  ASSERT_EQ(host.changes().size(), 2u);
  for (const auto& c : host.changes()) {
    const std::string script = c.detail["params"]["script"];
    EXPECT_NE(script.find(".venv\\Scripts\\python.exe"), std::string::npos) << script;
    EXPECT_EQ(script.find(".venv/bin"), std::string::npos) << script;
  }
}

}  // namespace
}  // namespace zavo::engine::detail
