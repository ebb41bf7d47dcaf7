// A test run's output read for the model: which tests failed, where, and why,
// in a few lines instead of the runner's full report.
#pragma once

#include <string>
#include <vector>

namespace zavo::engine::detail {

struct TestFailure {
  std::string name;      // test_calc.py::TestCalc::test_soma, or the runner's own name
  std::string location;  // test_calc.py:8 (relative to the project when it lies inside)
  std::string message;   // AssertionError: -1 != 5
};

struct TestRun {
  std::string runner;  // pytest, unittest or node
  std::vector<TestFailure> failures;
  std::string summary;  // the runner's own count line: "2 failed, 2 passed in 0.03s"
};

// Reads the output of `runner` (pytest -q -rfE --tb=short, python -m
// unittest, node --test --test-reporter=tap); `root` is stripped from the
// paths it names.
TestRun read_test_output(const std::string& runner, const std::string& output,
                         const std::string& root);

// The report the model reads: the summary, then one line per failure, at
// most `max_failures` of them.
std::string describe(const TestRun& run, int exit_code, std::size_t max_failures = 20);

}  // namespace zavo::engine::detail
