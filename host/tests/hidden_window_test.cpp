/*
 * Replays short histories of a window being hidden, shown and asked about, using made-up times so
 * that nothing waits. Each history runs against a fresh policy with a grace of 1000 ms, and its
 * answers are joined into one string, one word per step, which the table compares whole.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/hidden_window.hpp"

namespace zavo {
namespace {

using std::chrono::milliseconds;

// One step of a window's life: shown or hidden at a moment, or the host's
// timer asking whether to drop the caches.
struct Step {
  enum Kind { shown, hidden, ask } kind;
  int at_ms;
};

// What the policy answered over the steps: "t<ms>" for a timer it asked for,
// "drop" when it said to drop, "-" otherwise.
std::string play(const std::vector<Step>& steps) {
  HiddenWindowCaches caches(milliseconds(1000));
  const auto start = std::chrono::steady_clock::time_point{};
  std::string out;
  for (const Step& step : steps) {
    const auto now = start + milliseconds(step.at_ms);
    if (!out.empty()) out += ' ';
    if (step.kind == Step::ask) {
      out += caches.drop_due(now) ? "drop" : "-";
      continue;
    }
    const auto timer = caches.visibility_changed(step.kind == Step::hidden, now);
    // The policy answers with an absolute moment; taking off `start` turns it back into the
    // milliseconds of the steps, so hiding at 900 reads "t1900".
    out +=
        timer
            ? "t" + std::to_string(std::chrono::duration_cast<milliseconds>(*timer - start).count())
            : "-";
  }
  return out;
}

TEST(HiddenWindowCaches, DropsOncePerHidingAfterTheGrace) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* answers;
  };
  // The grace is inclusive: 999 ms is too early, 1000 ms drops. Repeating "hidden" at 800 still
  // answers t1000, as the first moment counts. In the stale timer case the question at 1000 comes
  // only 100 ms into the second hiding, which began at 900, so the drop waits until 1900.
  const std::vector<Case> cases = {
      {"hidden past the grace", {{Step::hidden, 0}, {Step::ask, 1000}}, "t1000 drop"},
      {"asked before the grace ends", {{Step::hidden, 0}, {Step::ask, 999}}, "t1000 -"},
      {"shown again within the grace",
       {{Step::hidden, 0}, {Step::shown, 500}, {Step::ask, 1000}},
       "t1000 - -"},
      {"one drop per hiding, however often asked",
       {{Step::hidden, 0}, {Step::ask, 1000}, {Step::ask, 5000}},
       "t1000 drop -"},
      {"hidden states repeated keep the first moment",
       {{Step::hidden, 0}, {Step::hidden, 800}, {Step::ask, 1000}},
       "t1000 t1000 drop"},
      {"hidden again after the drop asks for nothing",
       {{Step::hidden, 0}, {Step::ask, 1000}, {Step::hidden, 1200}, {Step::ask, 2500}},
       "t1000 drop - -"},
      {"each new hiding drops again",
       {{Step::hidden, 0},
        {Step::ask, 1000},
        {Step::shown, 2000},
        {Step::hidden, 3000},
        {Step::ask, 3500},
        {Step::ask, 4000}},
       "t1000 drop - t4000 - drop"},
      {"a stale timer of an earlier hiding drops nothing early",
       {{Step::hidden, 0},
        {Step::shown, 500},
        {Step::hidden, 900},
        {Step::ask, 1000},
        {Step::ask, 1900}},
       "t1000 - t1900 - drop"},
      {"never hidden", {{Step::shown, 0}, {Step::ask, 5000}}, "- -"},
  };
  // The case name is printed on failure, as the answer strings alone do not tell which history
  // broke.
  for (const Case& c : cases) EXPECT_EQ(play(c.steps), c.answers) << c.name;
}

}  // namespace
}  // namespace zavo
