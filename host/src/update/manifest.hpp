#pragma once
// The update manifest the update endpoint serves. Two forms: a `platforms`
// object with one entry per target key, or `url`, `signature` and `size` at
// the top.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zavo::update {

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written; checked to be RFC 3339
  std::string url;
  std::string signature;   // Base64 of the minisign signature file
  std::uint64_t size = 0;  // the file's length in bytes; the download may not exceed it
  nlohmann::json raw;
};

// The error text when the manifest cannot be used.
using ManifestResult = std::variant<Manifest, std::string>;

// `targets` in the order they are tried; the first present entry wins.
ManifestResult parse_manifest(std::string_view text, const std::vector<std::string>& targets);

// Target keys of an operating system and machine: the plain key first, then
// the same key with an installer kind appended.
std::vector<std::string> target_keys(std::string_view os, std::string_view arch);
// The keys of the system this program was built for.
std::vector<std::string> this_target_keys();

// RFC 3339 date-time ("2026-12-01T10:00:00Z", "…T10:00:00.5-03:00").
bool is_rfc3339(std::string_view text);

}  // namespace zavo::update
