// The name model: given names, surnames, place names and common Portuguese
// words, folded (lower case, no accents) and kept as 64-bit hashes in one
// open-addressing table, so a lookup costs one hash of the token and no
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zavo::worker::protection {

// Folds one byte sequence of a word as the model's entries are folded:
// ASCII and Latin-1 letters lower-cased without accents; other bytes as they
// are. `feed` continues a hash, so phrases hash as their words joined by ' '.
class FoldHash {
 public:
  void feed(std::string_view word);
  void space() { mix(' '); }
  std::uint64_t value() const { return hash_ == 0 ? 1 : hash_; }

 private:
  void mix(unsigned char c) {
    hash_ ^= c;
    hash_ *= 0x100000001b3ULL;
  }
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::uint64_t fold_hash(std::string_view word);

class NameModel {
 public:
  enum Flag : std::uint8_t {
    kGiven = 1,
    kSurname = 2,
    kWord = 4,         // a common word in lower case
    kPlace = 8,        // a state or municipality (one word or a phrase)
    kPlacePrefix = 16  // the first words of a longer place name
  };

  // Lines "P nome", "S sobrenome", "L lugar" (words separated by blanks) and
  // "W palavra"; '#' starts a comment. Entries are folded on loading.
  static NameModel parse(std::string_view text);

  bool empty() const { return entries_ == 0; }
  std::size_t entries() const { return entries_; }
  std::uint8_t flags(std::uint64_t hash) const;

 private:
  // One 32-bit cell a slot: a 27-bit fingerprint of the hash above 5 flag
  // bits. The table stays a few megabytes, so lookups mostly hit the cache;
  // two entries share a fingerprint in one probe run about once in 10^8.
  static constexpr unsigned kFlagBits = 5;
  void add(std::uint64_t hash, std::uint8_t flag);

  std::vector<std::uint32_t> cells_;
  std::size_t entries_ = 0;
};

}  // namespace zavo::worker::protection
