// A strict reader of Prometheus' text exposition format (version 0.0.4), for
// tests: every line must be a HELP, a TYPE or a sample of the family whose
// TYPE came last; a family appears once; histogram buckets are cumulative
// and end at +Inf with the count. Anything else throws.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zavo::cloud::test {

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

struct Family {
  std::string type;
  std::string help;
  std::vector<Sample> samples;
};

std::map<std::string, Family> parse_prometheus(const std::string& text);

// The value of the one sample of `family` named `name` with exactly these
// labels; throws when there is none.
double sample_value(const std::map<std::string, Family>& families, const std::string& family,
                    const std::string& name, const std::map<std::string, std::string>& labels);

}  // namespace zavo::cloud::test
