// Finds sensitive data in text with hand-written scanners: every scanner
// starts only at token starts and reads a bounded number of bytes, so a scan
// is linear in the text's length whatever the input.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "name_model.hpp"

namespace zavo::worker::protection {

enum class Level { Off, Standard, Strict };

Level parse_level(std::string_view value);  // unknown values throw std::invalid_argument
std::string_view level_name(Level level);

struct Finding {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string type;  // upper-case placeholder type, e.g. "CPF"
};

// Glossary names, matched case-insensitively at word boundaries.
class Glossary {
 public:
  explicit Glossary(const std::vector<std::string>& names = {});
  bool empty() const { return by_first_word_.empty(); }
  // Length of the longest glossary name starting at text[i] (folded text), or 0.
  std::size_t match(std::string_view folded, std::size_t i) const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> by_first_word_;
  std::unordered_set<std::size_t> first_words_;  // hashes of by_first_word_'s keys
};

std::vector<Finding> scan(std::string_view text, Level level, const Glossary& glossary,
                          const NameModel* names);

// True when the text holds personal, financial or legal document numbers
// (CPF, CNPJ, cards, accounts, lawsuits, RG…): the kind of material that
// should not leave unprotected. Contacts and dates alone do not count.
bool looks_sensitive(std::string_view text);

// Check digits.
bool valid_cpf(std::string_view digits);
bool valid_cnpj(std::string_view digits);
bool luhn(std::string_view digits);

}  // namespace zavo::worker::protection
