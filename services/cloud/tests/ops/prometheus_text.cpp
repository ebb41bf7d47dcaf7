#include "prometheus_text.hpp"

#include <cmath>
#include <regex>
#include <set>
#include <stdexcept>

namespace zavo::cloud::test {

namespace {

const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
const std::regex kLabelName("[a-zA-Z_][a-zA-Z0-9_]*");

[[noreturn]] void fail(std::size_t line, const std::string& why) {
  throw std::runtime_error("metrics line " + std::to_string(line) + ": " + why);
}

double parse_value(const std::string& v, std::size_t line) {
  if (v == "+Inf") return INFINITY;
  if (v == "-Inf") return -INFINITY;
  if (v == "NaN") return NAN;
  static const std::regex number(R"([-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?)");
  if (!std::regex_match(v, number)) fail(line, "bad value '" + v + "'");
  return std::stod(v);
}

// name{a="b",c="d"} value
Sample parse_sample(const std::string& s, std::size_t line) {
  Sample out;
  std::size_t i = 0;
  while (i < s.size() && s[i] != '{' && s[i] != ' ') ++i;
  out.name = s.substr(0, i);
  if (!std::regex_match(out.name, kName)) fail(line, "bad metric name");
  if (i < s.size() && s[i] == '{') {
    ++i;
    while (true) {
      if (i >= s.size()) fail(line, "labels not closed");
      if (s[i] == '}') {
        ++i;
        break;
      }
      std::size_t eq = s.find('=', i);
      if (eq == std::string::npos) fail(line, "label without '='");
      std::string name = s.substr(i, eq - i);
      if (!std::regex_match(name, kLabelName)) fail(line, "bad label name '" + name + "'");
      if (eq + 1 >= s.size() || s[eq + 1] != '"') fail(line, "label value not quoted");
      std::string value;
      std::size_t j = eq + 2;
      for (;; ++j) {
        if (j >= s.size()) fail(line, "label value not closed");
        if (s[j] == '\\') {
          if (j + 1 >= s.size()) fail(line, "escape at the end");
          char e = s[++j];
          if (e == 'n') {
            value += '\n';
          } else if (e == '\\' || e == '"') {
            value += e;
          } else {
            fail(line, "bad escape");
          }
        } else if (s[j] == '"') {
          break;
        } else {
          value += s[j];
        }
      }
      if (!out.labels.emplace(name, value).second) fail(line, "label twice: " + name);
      i = j + 1;
      if (i < s.size() && s[i] == ',') ++i;
    }
  }
  if (i >= s.size() || s[i] != ' ') fail(line, "no value");
  std::string rest = s.substr(i + 1);
  auto space = rest.find(' ');
  if (space != std::string::npos) {
    static const std::regex timestamp("-?[0-9]+");
    if (!std::regex_match(rest.substr(space + 1), timestamp)) fail(line, "bad timestamp");
    rest = rest.substr(0, space);
  }
  out.value = parse_value(rest, line);
  return out;
}

bool belongs(const std::string& sample, const std::string& family, const std::string& type) {
  if (sample == family) return type != "histogram";
  if (type == "histogram") {
    return sample == family + "_bucket" || sample == family + "_sum" || sample == family + "_count";
  }
  return false;
}

void check_histogram(const std::string& family, const Family& f) {
  // buckets per label set (without le): cumulative, ending in +Inf == count
  std::map<std::map<std::string, std::string>, std::vector<std::pair<double, double>>> buckets;
  std::map<std::map<std::string, std::string>, double> counts;
  for (const auto& s : f.samples) {
    auto labels = s.labels;
    if (s.name == family + "_bucket") {
      auto le = labels.find("le");
      if (le == labels.end()) throw std::runtime_error(family + ": bucket without le");
      double bound = parse_value(le->second, 0);
      labels.erase(le);
      buckets[labels].emplace_back(bound, s.value);
    } else if (s.name == family + "_count") {
      counts[labels] = s.value;
    }
  }
  for (const auto& [labels, list] : buckets) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i].first <= list[i - 1].first || list[i].second < list[i - 1].second) {
        throw std::runtime_error(family + ": buckets not cumulative");
      }
    }
    if (list.empty() || !std::isinf(list.back().first)) {
      throw std::runtime_error(family + ": no +Inf bucket");
    }
    if (counts.count(labels) == 0 || counts[labels] != list.back().second) {
      throw std::runtime_error(family + ": +Inf bucket differs from the count");
    }
  }
}

}  // namespace

std::map<std::string, Family> parse_prometheus(const std::string& text) {
  std::map<std::string, Family> out;
  std::string current;
  std::set<std::string> closed;
  std::size_t start = 0;
  std::size_t line = 0;
  if (!text.empty() && text.back() != '\n') throw std::runtime_error("no final line feed");
  while (start < text.size()) {
    ++line;
    std::size_t end = text.find('\n', start);
    std::string l = text.substr(start, end - start);
    start = end + 1;
    if (l.empty()) fail(line, "empty line");
    if (l.rfind("# HELP ", 0) == 0) {
      std::string rest = l.substr(7);
      std::string name = rest.substr(0, rest.find(' '));
      if (!std::regex_match(name, kName)) fail(line, "bad HELP name");
      if (closed.count(name) != 0 || out.count(name) != 0) fail(line, "family again: " + name);
      if (!current.empty()) closed.insert(current);
      current = name;
      out[name].help = rest.size() > name.size() ? rest.substr(name.size() + 1) : "";
      continue;
    }
    if (l.rfind("# TYPE ", 0) == 0) {
      std::string rest = l.substr(7);
      auto space = rest.find(' ');
      if (space == std::string::npos) fail(line, "TYPE without a type");
      std::string name = rest.substr(0, space);
      std::string type = rest.substr(space + 1);
      static const std::set<std::string> types{"counter", "gauge", "histogram", "summary",
                                               "untyped"};
      if (types.count(type) == 0) fail(line, "unknown type " + type);
      if (name != current) {
        if (closed.count(name) != 0 || out.count(name) != 0) fail(line, "family again: " + name);
        if (!current.empty()) closed.insert(current);
        current = name;
      }
      if (!out[name].type.empty()) fail(line, "TYPE twice");
      if (!out[name].samples.empty()) fail(line, "TYPE after samples");
      out[name].type = type;
      continue;
    }
    if (l[0] == '#') continue;  // a comment
    Sample s = parse_sample(l, line);
    if (current.empty() || !belongs(s.name, current, out[current].type)) {
      fail(line, "sample " + s.name + " outside its family");
    }
    if (out[current].type == "counter" &&
        (s.name.size() <= 6 || s.name.compare(s.name.size() - 6, 6, "_total") != 0)) {
      fail(line, "counter without _total");
    }
    out[current].samples.push_back(std::move(s));
  }
  for (const auto& [name, family] : out) {
    if (family.type.empty()) throw std::runtime_error(name + ": no TYPE");
    if (family.type == "histogram") check_histogram(name, family);
    std::set<std::pair<std::string, std::map<std::string, std::string>>> seen;
    for (const auto& s : family.samples) {
      if (!seen.emplace(s.name, s.labels).second) {
        throw std::runtime_error(name + ": the same series twice");
      }
    }
  }
  return out;
}

double sample_value(const std::map<std::string, Family>& families, const std::string& family,
                    const std::string& name, const std::map<std::string, std::string>& labels) {
  auto f = families.find(family);
  if (f == families.end()) throw std::runtime_error("no family " + family);
  for (const auto& s : f->second.samples) {
    if (s.name == name && s.labels == labels) return s.value;
  }
  throw std::runtime_error("no sample " + name + " with those labels in " + family);
}

}  // namespace zavo::cloud::test
