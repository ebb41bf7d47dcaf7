// The test runners' reports, as each runner prints them, read into failures
// the model can act on: the test, the line, the message.
#include "tools/test_report.hpp"

#include <gtest/gtest.h>

namespace zavo::engine::detail {
namespace {

// The two tracebacks differ on purpose-relevant depth: test_erro raises in its own frame, while
// test_soma goes through calc.py, so its expected location is the last frame, calc.py:2, and not
// the assertion at test_calc.py:8. Each failure is also printed twice, under a heading as
// TestCalc.test_soma and in the short summary as test_calc.py::TestCalc::test_soma. The test
// expects two failures carrying the second spelling, so both passages have to be matched up
// without being counted twice.
const char* kPytest =
    R"(F.F.                                                                     [100%]
=================================== FAILURES ===================================
______________________________ TestCalc.test_erro ______________________________
test_calc.py:18: in test_erro
    raise KeyError("x")
E   KeyError: 'x'
______________________________ TestCalc.test_soma ______________________________
test_calc.py:8: in test_soma
    self.assertEqual(soma(2, 3), 5)
calc.py:2: in soma
    return a - b
E   AssertionError: -1 != 5
=========================== short test summary info ============================
FAILED test_calc.py::TestCalc::test_erro - KeyError: 'x'
FAILED test_calc.py::TestCalc::test_soma - AssertionError: -1 != 5
2 failed, 2 passed in 0.03s
)";

// The expected name is the dotted one in parentheses, not the short one before it, and ERROR and
// FAIL headings both count as failures. Paths are absolute here, so a location such as
// test_calc.py:18 comes out only once the root /proj/calc is taken off.
const char* kUnittest = R"(E.F.
======================================================================
ERROR: test_erro (test_calc.TestCalc.test_erro)
----------------------------------------------------------------------
Traceback (most recent call last):
  File "/proj/calc/test_calc.py", line 18, in test_erro
    raise KeyError("x")
KeyError: 'x'

======================================================================
FAIL: test_soma (test_calc.TestCalc.test_soma)
----------------------------------------------------------------------
Traceback (most recent call last):
  File "/proj/calc/test_calc.py", line 8, in test_soma
    self.assertEqual(soma(2, 3), 5)
AssertionError: -1 != 5

----------------------------------------------------------------------
Ran 4 tests in 0.001s

FAILED (failures=1, errors=1)
)";

const char* kNode = R"(TAP version 13
# Subtest: soma dois números
not ok 1 - soma dois números
  ---
  duration_ms: 5.734027
  location: '/proj/js/soma.test.js:5:1'
  failureType: 'testCodeFailure'
  error: |-
    Expected values to be strictly equal:
    
    -1 !== 5
    
  code: 'ERR_ASSERTION'
  stack: |-
    TestContext.<anonymous> (/proj/js/soma.test.js:6:10)
  ...
# Subtest: zero é neutro
ok 2 - zero é neutro
  ---
  duration_ms: 0.119768
  ...
# Subtest: grupo
    # Subtest: dentro
    not ok 1 - dentro
      ---
      duration_ms: 0.256973
      location: '/proj/js/soma.test.js:14:3'
      failureType: 'testCodeFailure'
      error: 'falhou dentro'
      code: 'ERR_ASSERTION'
      ...
    1..1
not ok 3 - grupo
  ---
  duration_ms: 0.477422
  type: 'suite'
  location: '/proj/js/soma.test.js:13:6'
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  ...
1..3
# tests 3
# suites 1
# pass 1
# fail 2
)";

// The failures are compared by index, so they must be listed in the order in which the runner's
// output reports them. The root is the folder the expected locations are relative to.
struct Case {
  const char* runner;
  const char* output;
  const char* root;
  std::vector<TestFailure> failures;
  const char* summary;
};

TEST(TestReport, EachRunnerReportReadsAsTestLineAndMessage) {
  const std::vector<Case> cases = {
      {"pytest",
       kPytest,
       "/proj/calc",
       {{"test_calc.py::TestCalc::test_erro", "test_calc.py:18", "KeyError: 'x'"},
        // the line that raised, deepest frame of the test's traceback
        {"test_calc.py::TestCalc::test_soma", "calc.py:2", "AssertionError: -1 != 5"}},
       "2 failed, 2 passed in 0.03s"},
      {"unittest",
       kUnittest,
       "/proj/calc",
       {{"test_calc.TestCalc.test_erro", "test_calc.py:18", "KeyError: 'x'"},
        {"test_calc.TestCalc.test_soma", "test_calc.py:8", "AssertionError: -1 != 5"}},
       "Ran 4 tests in 0.001s — FAILED (failures=1, errors=1)"},
      {"node",
       kNode,
       "/proj/js",
       {{"soma dois números", "soma.test.js:5", "Expected values to be strictly equal: -1 !== 5"},
        {"dentro", "soma.test.js:14", "falhou dentro"}},
       "testes: 3, passaram: 1, falharam: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runner);
    TestRun run = read_test_output(c.runner, c.output, c.root);
    EXPECT_EQ(run.runner, c.runner);
    EXPECT_EQ(run.summary, c.summary);
    // The assertion must come before the loop, which indexes run.failures by the expected count. A
    // mismatch ends the whole test, so the runners after this one in the table are not checked.
    ASSERT_EQ(run.failures.size(), c.failures.size());
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
      EXPECT_EQ(run.failures[i].name, c.failures[i].name);
      EXPECT_EQ(run.failures[i].location, c.failures[i].location);
      EXPECT_EQ(run.failures[i].message, c.failures[i].message);
    }
  }
}

TEST(TestReport, APassingRunAndARunThatNamesNoTestAreToldApart) {
  // The summary is put together from two separate lines of the output, the count and the final OK,
  // joined by a dash.
  TestRun ok = read_test_output("unittest", "....\n---\nRan 4 tests in 0.001s\n\nOK\n", "/p");
  EXPECT_EQ(describe(ok, 0),
            "Testes (unittest): todos passaram.\nResumo: Ran 4 tests in 0.001s — OK");
  // Here the exit code is 4 but no failure can be named, so the text has to give the code and keep
  // the runner's last line, and must not read like a passing run.
  TestRun broken = read_test_output(
      "pytest", "ERROR: file or directory not found: nada.py\n\nno tests ran in 0.01s\n", "/p");
  const std::string told = describe(broken, 4);
  EXPECT_NE(told.find("código 4 sem apontar um teste"), std::string::npos) << told;
  EXPECT_NE(told.find("no tests ran in 0.01s"), std::string::npos) << told;
}

TEST(TestReport, ManyFailuresAreCountedBeyondTheOnesShown) {
  TestRun run{"pytest", {}, "30 failed in 1s"};
  // The failures are t0 to t29. With a limit of 5 the text lists t0 to t4 and counts the other 30
  // - 5 = 25, while the total stays at 30.
  for (int i = 0; i < 30; ++i) run.failures.push_back({"t" + std::to_string(i), "a.py:1", "x"});
  const std::string told = describe(run, 1, 5);
  EXPECT_NE(told.find("30 falhas."), std::string::npos);
  EXPECT_NE(told.find("- t4 (a.py:1): x"), std::string::npos);
  // The space after t5 ends the name, so this looks for the entry of that one test, the first
  // beyond the limit.
  EXPECT_EQ(told.find("- t5 "), std::string::npos);
  EXPECT_NE(told.find("… e mais 25 falhas."), std::string::npos);
}

}  // namespace
}  // namespace zavo::engine::detail
