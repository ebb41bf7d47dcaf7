/*
 * Turns the printed output of a pytest, unittest or node run into a TestRun, and that into a short
 * report in Portuguese. read_test_output splits the output into lines once and hands them to the
 * reader of the runner, which picks out failures and a summary with regular expressions and keeps
 * nothing between calls. describe then joins the result with the exit code, which the readers
 * never see, so a run that failed without naming a test can still be told from one that passed.
 */
#include "tools/test_report.hpp"

#include <map>
#include <regex>
#include <sstream>

#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Drops the carriage return that Windows output leaves at the end of a line; with it, the patterns
// anchored by $ would not match.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// With position 0, rfind tries the start of the string only, so a long line is not searched
// through.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// A path the runner printed, relative to the project when it lies inside.
std::string relative(std::string path, const std::string& root) {
  if (!root.empty() && starts_with(path, root)) {
    // With the root "/work/app", "/work/app/tests/a.py" is left as "/tests/a.py"; the loop then
    // takes the leading separator off, giving "tests/a.py".
    path.erase(0, root.size());
    while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.erase(0, 1);
  }
  return path;
}

// pytest: the short summary names each failure and its message; the
// traceback section of the same test tells the line.
TestRun read_pytest(const std::vector<std::string>& lines, const std::string& root) {
  TestRun run{"pytest", {}, {}};
  static const std::regex header(R"(^_{3,} (.+?) _{3,}$)");
  static const std::regex frame(R"(^(\S+?\.py):(\d+): )");
  static const std::regex summary_line(
      R"(^=*\s*(\d+ (failed|passed|error|errors|skipped|deselected|xfailed|xpassed|warnings?)\b.*\bin [\d.]+s.*?)\s*=*$)");
  static const std::regex no_tests(R"(^=*\s*(no tests ran.*?)\s*=*$)");
  std::map<std::string, std::string> where;  // section title -> last frame's file:line
  std::string section;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      // Stays in force until the next header, so each frame that follows overwrites the location
      // of this section and the last one remains.
      section = m[1];
    } else if (!section.empty() && std::regex_search(line, m, frame)) {
      where[section] = relative(m[1], root) + ":" + m[2].str();
    } else if (starts_with(line, "FAILED ") || starts_with(line, "ERROR ")) {
      // "FAILED a.py::test_x - assert 1 == 2" gives the name "a.py::test_x" and the message
      // "assert 1 == 2". Without a " - " the whole rest is the name and the message stays empty.
      const std::string rest = line.substr(line.find(' ') + 1);
      const auto dash = rest.find(" - ");
      TestFailure f;
      f.name = dash == std::string::npos ? rest : rest.substr(0, dash);
      if (dash != std::string::npos) f.message = rest.substr(dash + 3);
      run.failures.push_back(std::move(f));
    } else if (std::regex_match(line, m, summary_line) || std::regex_match(line, m, no_tests)) {
      // The group leaves out the rule around the count: "=== 2 failed in 0.03s ===" is kept as "2
      // failed in 0.03s". A later matching line replaces an earlier one.
      run.summary = m[1];
    }
  }
  // "test_calc.py::TestCalc::test_soma" has the section "TestCalc.test_soma".
  for (auto& f : run.failures) {
    std::string title = f.name;
    if (auto sep = title.find("::"); sep != std::string::npos) title = title.substr(sep + 2);
    for (std::size_t p = title.find("::"); p != std::string::npos; p = title.find("::", p)) {
      title.replace(p, 2, ".");
    }
    // Looked up after the whole output was read, so the order of tracebacks and summary does not
    // matter. A test without a known section falls back to its file, the part before "::"; a name
    // without "::", such as a file that failed to load, gets no location.
    if (auto it = where.find(title); it != where.end()) {
      f.location = it->second;
    } else if (auto sep = f.name.find("::"); sep != std::string::npos) {
      f.location = f.name.substr(0, sep);
    }
  }
  return run;
}

// unittest: a block per failure, "FAIL: name (module.Class.name)", the
// traceback's last frame, and the exception's line before the next rule.
TestRun read_unittest(const std::vector<std::string>& lines, const std::string& root) {
  TestRun run{"unittest", {}, {}};
  static const std::regex block(R"(^(FAIL|ERROR): (\S+) \((.+)\)$)");
  static const std::regex frame(R"re(^\s*File "(.+)", line (\d+))re");
  static const std::regex ran(R"(^Ran \d+ tests? in .*$)");
  TestFailure* open = nullptr;
  std::string ran_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    std::smatch m;
    if (std::regex_match(line, m, block)) {
      run.failures.push_back({m[3], {}, {}});
      // Taken anew after each push_back, which may move the elements and leave an older pointer
      // dangling.
      open = &run.failures.back();
    } else if (open != nullptr && std::regex_search(line, m, frame)) {
      // Also marks that the traceback has begun: the rule right under the block's heading comes
      // while the location is still empty, and so does not close the block.
      open->location = relative(m[1], root) + ":" + m[2].str();
    } else if (open != nullptr && (starts_with(line, "=====") || starts_with(line, "-----")) &&
               !open->location.empty()) {
      // The exception closes the traceback: the last line of text before the rule.
      for (std::size_t j = i; j-- > 0;) {
        // Walks back from the rule past the blank lines before it, so only the last line of a
        // longer message is kept.
        const std::string t = trim(lines[j]);
        if (t.empty()) continue;
        open->message = t;
        break;
      }
      open = nullptr;
    } else if (std::regex_match(line, ran)) {
      ran_line = line;
    } else if (!ran_line.empty() && (starts_with(line, "OK") || starts_with(line, "FAILED"))) {
      // Requires the "Ran" line first, so an "OK" printed earlier by a test is not taken for the
      // verdict. The result reads like "Ran 3 tests in 0.001s — FAILED (failures=1)".
      run.summary = ran_line + " — " + line;
    }
  }
  // Output that ends before the verdict still reports how many tests ran.
  if (run.summary.empty()) run.summary = ran_line;
  return run;
}

// node's TAP: "not ok N - name" with a YAML block holding location and
// error; a suite that failed only through its tests is not a failure of its own.
TestRun read_node(const std::vector<std::string>& lines, const std::string& root) {
  TestRun run{"node", {}, {}};
  static const std::regex not_ok(R"(^(\s*)not ok \d+ - (.*)$)");
  static const std::regex count(R"(^# (tests|pass|fail|cancelled|skipped) (\d+)$)");
  std::map<std::string, std::string> counts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, count)) {
      counts[m[1]] = m[2];
      continue;
    }
    if (!std::regex_match(lines[i], m, not_ok)) continue;
    TestFailure f;
    f.name = m[2];
    bool suite_only = false;
    // Looks ahead for the details up to the closing "..." without moving i, so the outer loop
    // passes over these lines again.
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const std::string t = trim(lines[j]);
      if (t == "...") break;
      if (starts_with(t, "location: ")) {
        std::string loc = t.substr(10);
        // The quotes go first, then the column: "'/work/a.js:12:3'" becomes "/work/a.js:12", and
        // "a.js:12" once the root "/work" is stripped. A location with a single colon is left
        // whole, since what follows it is the line number.
        if (loc.size() >= 2 && loc.front() == '\'') loc = loc.substr(1, loc.size() - 2);
        // file:line:column -> file:line
        if (auto c = loc.rfind(':'); c != std::string::npos && loc.find(':') != c) loc.erase(c);
        f.location = relative(loc, root);
      } else if (starts_with(t, "failureType: 'subtestsFailed'")) {
        suite_only = true;
      } else if (starts_with(t, "error: ")) {
        std::string e = t.substr(7);
        if (e == "|-" || e == "|" || e == ">-") {
          // A block: its lines until the next key of the same depth.
          e.clear();
          const auto indent = lines[j].find_first_not_of(' ');
          for (std::size_t k = j + 1; k < lines.size(); ++k) {
            const auto in = lines[k].find_first_not_of(' ');
            // A blank line has no indent (npos) and does not end the block. The deeper lines are
            // joined by spaces: "Expected values:" and "1 !== 2" give "Expected values: 1 !== 2".
            if (in != std::string::npos && in <= indent) break;
            const std::string piece = trim(lines[k]);
            if (piece.empty()) continue;
            if (!e.empty()) e += " ";
            e += piece;
          }
        } else if (e.size() >= 2 && e.front() == '\'') {
          e = e.substr(1, e.size() - 2);
        }
        f.message = e;
      }
    }
    // Decided only after the scan, because failureType may come after the location and the error.
    if (!suite_only) run.failures.push_back(std::move(f));
  }
  if (!counts.empty()) {
    // operator[] gives an empty text for a count that was not printed, so a partial tally does not
    // throw.
    run.summary = "testes: " + counts["tests"] + ", passaram: " + counts["pass"] +
                  ", falharam: " + counts["fail"];
  }
  return run;
}

}  // namespace

// Any name other than "pytest" and "unittest" is read as node's TAP.
TestRun read_test_output(const std::string& runner, const std::string& output,
                         const std::string& root) {
  const auto lines = lines_of(output);
  if (runner == "pytest") return read_pytest(lines, root);
  if (runner == "unittest") return read_unittest(lines, root);
  return read_node(lines, root);
}

std::string describe(const TestRun& run, int exit_code, std::size_t max_failures) {
  std::string out = "Testes (" + run.runner + "): ";
  // Both signs must agree before success is reported: a nonzero code without failures gets the
  // message below, and listed failures are counted even when the code is 0.
  if (exit_code == 0 && run.failures.empty()) {
    out += "todos passaram.";
  } else if (run.failures.empty()) {
    out += "o executor terminou com código " + std::to_string(exit_code) +
           " sem apontar um teste (erro ao importar ou coletar os testes?).";
  } else {
    out +=
        std::to_string(run.failures.size()) + (run.failures.size() == 1 ? " falha." : " falhas.");
  }
  if (!run.summary.empty()) out += "\nResumo: " + run.summary;
  std::size_t shown = 0;
  for (const auto& f : run.failures) {
    // Tested before a failure is written: with 23 failures and a limit of 20, twenty are listed
    // and the last line says 3 more. A limit of 0 leaves just the count.
    if (shown == max_failures) {
      out += "\n… e mais " + std::to_string(run.failures.size() - shown) + " falhas.";
      break;
    }
    out += "\n- " + f.name;
    if (!f.location.empty()) out += " (" + f.location + ")";
    // Cut by bytes through head, which keeps characters whole; the ellipsis appears only when
    // something was cut.
    if (!f.message.empty())
      out += ": " + (f.message.size() > 300 ? head(f.message, 300) + "…" : f.message);
    ++shown;
  }
  return out;
}

}  // namespace zavo::engine::detail
