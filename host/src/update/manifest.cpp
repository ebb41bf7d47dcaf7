/*
 * Turns the manifest's JSON text into a Manifest, or into the text of the problem that stopped it.
 * The version and the two optional texts are read from the top level; the download fields come
 * either from there or from the first platform entry that matches the caller's target list. The
 * field helpers report through a shared error string, which parse_manifest hands back as its
 * result. The target lists are built here too, plainest key first.
 */
#include "update/manifest.hpp"

#include <cctype>

#include "update/version.hpp"

namespace zavo::update {

using nlohmann::json;

namespace {

// Gives -1 both when the text is too short and when a character is not a digit, so callers need no
// length check of their own and only test the range. On "2026-12-01", position 5 and count 2 give
// 12.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must already be known to lie in 1 to 12.
int days_in(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// nullopt alone does not tell a missing field from a bad one: absent or null leaves `error`
// untouched, a wrong type fills it. The caller has to look at `error` afterwards.
std::optional<std::string> optional_text(const json& object, const char* key, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    error = std::string("O campo `") + key + "` do manifesto de atualização não é um texto";
    return std::nullopt;
  }
  return found->get<std::string>();
}

bool required_text(const json& object, const char* key, std::string& out, std::string& error) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) {
    error = std::string("O manifesto de atualização não tem o campo `") + key + "`";
    return false;
  }
  out = found->get<std::string>();
  return true;
}

// A length in bytes: a whole number above zero.
bool required_size(const json& object, std::uint64_t& out, std::string& error) {
  const auto found = object.find("size");
  if (found == object.end() || found->is_null()) {
    error = "O manifesto de atualização não tem o campo `size`";
    return false;
  }
  // A negative number or a fraction such as 1.5 is not stored as unsigned by the JSON library, so
  // this one test refuses both; zero is refused beside it.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0) {
    error = "O campo `size` do manifesto de atualização não é um tamanho em bytes";
    return false;
  }
  out = found->get<std::uint64_t>();
  return true;
}

}  // namespace

bool is_rfc3339(std::string_view t) {
  // date
  const int year = digits(t, 0, 4);
  const int month = digits(t, 5, 2);
  const int day = digits(t, 8, 2);
  // The order matters: the length is tested before t[4] and t[7] are read, and the month before
  // days_in uses it. 2026-02-29 fails here, since 2026 has 28 days in February.
  if (year < 0 || month < 1 || month > 12 || day < 1 || t.size() < 19 || t[4] != '-' ||
      t[7] != '-' || day > days_in(year, month)) {
    return false;
  }
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  // time
  const int hour = digits(t, 11, 2);
  const int minute = digits(t, 14, 2);
  const int second = digits(t, 17, 2);
  // Second 60 is let through because RFC 3339 allows leap seconds.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
      t[13] != ':' || t[16] != ':') {
    return false;
  }
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const std::size_t start = ++at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])) != 0) ++at;
    // A point needs at least one digit after it: "10:00:00.Z" is refused.
    if (at == start) return false;
  }
  // offset
  if (at == t.size()) return false;
  if (t[at] == 'Z' || t[at] == 'z') return at + 1 == t.size();
  if (t[at] != '+' && t[at] != '-') return false;
  const int off_hour = digits(t, at + 1, 2);
  const int off_minute = digits(t, at + 4, 2);
  // The length goes first, so that t[at + 3] is read only when the six characters of an offset
  // like "-03:00" are there.
  return at + 6 == t.size() && t[at + 3] == ':' && off_hour >= 0 && off_hour <= 23 &&
         off_minute >= 0 && off_minute <= 59;
}

std::vector<std::string> target_keys(std::string_view os, std::string_view arch) {
  const std::string plain = std::string(os) + "-" + std::string(arch);
  if (os == "windows") return {plain, plain + "-nsis", plain + "-msi"};
  return {plain};
}

std::vector<std::string> this_target_keys() {
#if defined(_WIN32)
  return target_keys("windows", "x86_64");
#elif defined(__aarch64__)
  return target_keys("linux", "aarch64");
#else
  return target_keys("linux", "x86_64");
#endif
}

ManifestResult parse_manifest(std::string_view text, const std::vector<std::string>& targets) {
  // With exceptions turned off, malformed text comes back as a discarded value.
  const json raw = json::parse(text, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) {
    return std::string("O manifesto de atualização não é um objeto JSON válido");
  }
  Manifest manifest;
  manifest.raw = raw;
  std::string error;
  if (!required_text(raw, "version", manifest.version, error)) return error;
  if (!parse_version(manifest.version)) {
    return "A versão `" + manifest.version + "` do manifesto de atualização não é válida";
  }
  manifest.notes = optional_text(raw, "notes", error);
  manifest.pub_date = optional_text(raw, "pub_date", error);
  // One test serves both optional fields, as a good second field does not clear the first one's
  // error.
  if (!error.empty()) return error;
  if (manifest.pub_date && !is_rfc3339(*manifest.pub_date)) {
    return "A data `" + *manifest.pub_date + "` do manifesto de atualização não é válida";
  }

  const json* entry = &raw;
  if (const auto platforms = raw.find("platforms"); platforms != raw.end()) {
    if (!platforms->is_object()) return std::string("O campo `platforms` não é um objeto");
    // Once `platforms` exists, the top-level download fields no longer count, even if no key
    // matches.
    entry = nullptr;
    for (const auto& key : targets) {
      if (const auto found = platforms->find(key); found != platforms->end()) {
        // The first key present ends the search even when its value is not an object; later keys
        // are not tried in its place.
        entry = &*found;
        break;
      }
    }
    if (entry == nullptr || !entry->is_object()) {
      return std::string("O manifesto de atualização não tem versão para este sistema (") +
             (targets.empty() ? std::string() : targets.front()) + ")";
    }
  }
  if (!required_text(*entry, "url", manifest.url, error) ||
      !required_text(*entry, "signature", manifest.signature, error) ||
      !required_size(*entry, manifest.size, error)) {
    return error;
  }
  return manifest;
}

}  // namespace zavo::update
