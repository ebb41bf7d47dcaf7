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

NameModel NameModel::parse(std::string_view text) {
  NameModel model;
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

void NameModel::grow() {
  std::vector<std::uint64_t> old_keys = std::move(keys_);
  std::vector<std::uint8_t> old_flags = std::move(flags_);
  std::size_t capacity = old_keys.empty() ? 1024 : old_keys.size() * 2;
  keys_.assign(capacity, 0);
  flags_.assign(capacity, 0);
  used_ = 0;
  for (std::size_t k = 0; k < old_keys.size(); ++k) {
    if (old_keys[k] != 0) add(old_keys[k], old_flags[k]);
  }
}

void NameModel::add(std::uint64_t hash, std::uint8_t flag) {
  if ((used_ + 1) * 2 > keys_.size()) grow();
  std::size_t mask = keys_.size() - 1;
  for (std::size_t slot = mix_bits(hash) & mask;; slot = (slot + 1) & mask) {
    if (keys_[slot] == hash) {
      flags_[slot] |= flag;
      break;
    }
    if (keys_[slot] == 0) {
      keys_[slot] = hash;
      flags_[slot] = flag;
      ++used_;
      break;
    }
  }
  if (flag != kPlacePrefix) ++entries_;
}

std::uint8_t NameModel::flags(std::uint64_t hash) const {
  if (keys_.empty()) return 0;
  std::size_t mask = keys_.size() - 1;
  for (std::size_t slot = mix_bits(hash) & mask;; slot = (slot + 1) & mask) {
    if (keys_[slot] == hash) return flags_[slot];
    if (keys_[slot] == 0) return 0;
  }
}

}  // namespace zavo::worker::protection
