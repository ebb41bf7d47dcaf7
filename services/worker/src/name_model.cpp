#include "name_model.hpp"

#include <array>

namespace zavo::worker::protection {

namespace {

// Base letters of U+00C0..U+00FF (second byte 0x80..0xBF of "\xC3"), lower
// case; 0 keeps the byte as it is.
constexpr std::array<char, 64> kLatin1Base = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   0,
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y'};

std::uint64_t mix_bits(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

void FoldHash::feed(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    auto c = static_cast<unsigned char>(word[i]);
    if (c >= 'A' && c <= 'Z') {
      mix(static_cast<unsigned char>(c + 32));
    } else if (c == 0xC3 && i + 1 < word.size()) {
      auto next = static_cast<unsigned char>(word[i + 1]);
      if (next >= 0x80 && next <= 0xBF && kLatin1Base[next - 0x80] != 0) {
        mix(static_cast<unsigned char>(kLatin1Base[next - 0x80]));
        ++i;
      } else {
        mix(c);
      }
    } else {
      mix(c);
    }
  }
}

std::uint64_t fold_hash(std::string_view word) {
  FoldHash hash;
  hash.feed(word);
  return hash.value();
}

namespace {

std::uint32_t fingerprint(std::uint64_t hash) {
  auto print = static_cast<std::uint32_t>(hash >> 37);  // 27 bits
  return print == 0 ? 1 : print;
}

}  // namespace

NameModel NameModel::parse(std::string_view text) {
  NameModel model;
  // Sized once for every line (a place of n words takes n slots): at most
  // two thirds full, so probe runs stay short, and never grown.
  std::size_t lines = 0;
  for (char c : text) lines += c == ' ' ? 1 : 0;  // one slot a word
  std::size_t capacity = 1024;
  while (capacity * 2 < lines * 3) capacity *= 2;
  model.cells_.assign(capacity, 0);

  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3 || line[1] != ' ') continue;
    std::uint8_t flag = 0;
    switch (line[0]) {
      case 'P':
        flag = kGiven;
        break;
      case 'S':
        flag = kSurname;
        break;
      case 'W':
        flag = kWord;
        break;
      case 'L':
        flag = kPlace;
        break;
      default:
        continue;
    }
    ++model.entries_;
    auto entry = line.substr(2);
    if (flag != kPlace) {
      model.add(fold_hash(entry), flag);
      continue;
    }
    // A place of several words also marks each shorter run of its first
    // words, so matching can stop as soon as no place continues.
    FoldHash hash;
    std::size_t word_start = 0;
    while (word_start < entry.size()) {
      auto word_end = entry.find(' ', word_start);
      if (word_end == std::string_view::npos) word_end = entry.size();
      if (word_start > 0) {
        model.add(hash.value(), kPlacePrefix);
        hash.space();
      }
      hash.feed(entry.substr(word_start, word_end - word_start));
      word_start = word_end + 1;
    }
    model.add(hash.value(), kPlace);
  }
  return model;
}

void NameModel::add(std::uint64_t hash, std::uint8_t flag) {
  std::size_t mask = cells_.size() - 1;
  std::uint32_t print = fingerprint(hash) << kFlagBits;
  for (std::size_t slot = mix_bits(hash) & mask;; slot = (slot + 1) & mask) {
    if (cells_[slot] == 0 || (cells_[slot] >> kFlagBits) == (print >> kFlagBits)) {
      cells_[slot] |= print | flag;
      return;
    }
  }
}

std::uint8_t NameModel::flags(std::uint64_t hash) const {
  if (cells_.empty()) return 0;
  std::size_t mask = cells_.size() - 1;
  std::uint32_t print = fingerprint(hash);
  for (std::size_t slot = mix_bits(hash) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t cell = cells_[slot];
    if (cell == 0) return 0;
    if ((cell >> kFlagBits) == print)
      return static_cast<std::uint8_t>(cell & ((1u << kFlagBits) - 1));
  }
}

}  // namespace zavo::worker::protection
