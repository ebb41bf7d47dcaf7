#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build), and
// the order that decides whether a release is newer than the running one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavo::update {

struct Version {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
};

// nullopt when `text` is not a semantic version; a leading "v" is accepted.
std::optional<Version> parse_version(std::string_view text);

// <0, 0 or >0; build metadata plays no part.
int compare(const Version& a, const Version& b);

}  // namespace zavo::update
