/*
 * Finds sensitive values in UTF-8 text and reports them as byte ranges with a type. scan builds a
 * Scanner whose run walks the text once; at each token start, try_all offers the position to the
 * recognisers in a fixed order, and the first to succeed claims the span. Scanning resumes at the
 * end of that span, so findings come out in text order and do not overlap. Glossary and keyword
 * lookups read a case-folded copy but report positions in the original, so they rely on folding to
 * keep byte offsets. looks_sensitive runs the same scan and looks only at the types found.
 */
#include "protection_engine.hpp"

#include <array>
#include <stdexcept>

#include "name_recogniser.hpp"
#include "utf8.hpp"

namespace zavo::worker::protection {

// The match is exact, including case. level_name gives back the same words, so a level written out
// with it can be read again here.
Level parse_level(std::string_view value) {
  if (value == "desligada") return Level::Off;
  if (value == "padrao") return Level::Standard;
  if (value == "rigoroso") return Level::Strict;
  throw std::invalid_argument("nível desconhecido");
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off:
      return "desligada";
    case Level::Standard:
      return "padrao";
    case Level::Strict:
      return "rigoroso";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "padrao";
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_ascii(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || is_upper_ascii(c); }
// Bytes of multi-byte UTF-8 characters count as letters for word boundaries.
bool is_word_byte(char c) { return is_ascii_alpha(c) || static_cast<unsigned char>(c) >= 0x80; }
bool is_alnum(char c) { return is_digit(c) || is_word_byte(c); }

// Dropping the punctuation lets the check-digit functions see "123.456.789-09" and "12345678909"
// as the same eleven digits.
std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_digit(c)) out.push_back(c);
  }
  return out;
}

// Pattern language: 'd' digit, 'A' upper-case ASCII letter, any other char a
// literal; a literal followed by '?' is optional (taken when present).
std::size_t match_pattern(std::string_view text, std::size_t i, std::string_view pattern) {
  // Returns the number of bytes matched, with 0 for no match. For "ddd.?ddd.?ddd-?dd",
  // "123.456.789-09" gives 14 and "12345678909" gives 11; each optional sign stands alone, so
  // "123456.789-09" matches too. There is no backtracking: an optional literal that is present is
  // consumed.
  std::size_t j = i;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    char p = pattern[k];
    if (p == 'd' || p == 'A') {
      if (j < text.size() && (p == 'd' ? is_digit(text[j]) : is_upper_ascii(text[j]))) {
        ++j;
        continue;
      }
      return 0;
    }
    bool optional = k + 1 < pattern.size() && pattern[k + 1] == '?';
    if (optional) ++k;
    if (j < text.size() && text[j] == p) {
      ++j;
    } else if (!optional) {
      return 0;
    }
  }
  return j - i;
}

// A match must not run on into more digits or letters ("123.456.789-0912").
bool ends_cleanly(std::string_view text, std::size_t end) {
  if (end >= text.size()) return true;
  char c = text[end];
  if (is_alnum(c)) return false;
  // A separator blocks the match only when a digit follows, so a number that ends a sentence with
  // a full stop still counts.
  if ((c == '.' || c == '-' || c == '/') && end + 1 < text.size() && is_digit(text[end + 1]))
    return false;
  return true;
}

bool valid_date(std::string_view digits, std::string_view matched) {
  // Day and month are the first two numbers of the match, in that order.
  int parts[2] = {0, 0};
  // Each non-digit moves to the next number, and the loop stops at the second one, so index stays
  // inside parts. "3/11/2024" gives 3 and 11 and the year is not read. Only the ranges are tested,
  // so the length of the month plays no part.
  int index = 0;
  for (char c : matched) {
    if (is_digit(c)) {
      parts[index] = parts[index] * 10 + (c - '0');
    } else if (++index == 2) {
      break;
    }
  }
  (void)digits;
  return parts[0] >= 1 && parts[0] <= 31 && parts[1] >= 1 && parts[1] <= 12;
}

// With 10 or 11 digits, the first two are an area code that cannot start with 0. An 11-digit
// number needs a 9 right after that code and a 9-digit one needs it in front: "(11) 91234-5678"
// passes because its third digit is 9. Eight digits pass without further tests.
bool valid_phone(std::string_view matched) {
  auto digits = digits_of(matched);
  if (digits.size() >= 10 && digits[0] == '0') return false;
  if (digits.size() == 11 && digits[2] != '9') return false;
  if (digits.size() == 9 && digits[0] != '9') return false;
  return true;
}

struct NumericRule {
  std::string_view type;
  Level min_level;
  // Unused slots stay empty and end the search through a rule's patterns, so a rule must fill its
  // slots from the front.
  std::array<std::string_view, 8> patterns;  // views: no strlen per try
  bool (*valid)(std::string_view matched);
};

// Order matters when two rules match the same length, because the earlier one keeps the span.
// Eleven bare digits fit both CPF and TELEFONE: with valid check digits they are reported as CPF,
// otherwise they can still pass as a phone number.
const NumericRule kNumericRules[] = {
    {"CNPJ",
     Level::Standard,
     {"dd.?ddd.?ddd/?dddd-?dd"},
     [](std::string_view m) { return valid_cnpj(digits_of(m)); }},
    {"CPF",
     Level::Standard,
     {"ddd.?ddd.?ddd-?dd"},
     [](std::string_view m) { return valid_cpf(digits_of(m)); }},
    {"PROCESSO",
     Level::Standard,
     {"ddddddd-dd.dddd.d.dd.dddd"},
     [](std::string_view) { return true; }},
    {"CARTAO",
     Level::Standard,
     {"dddd ?dddd ?dddd ?dddd", "dddd-dddd-dddd-dddd", "dddd ?dddddd ?ddddd"},
     [](std::string_view m) { return luhn(digits_of(m)); }},
    {"TELEFONE",
     Level::Standard,
     {"(dd) ?ddddd-?dddd", "(dd) ?dddd-?dddd", "dd ddddd-?dddd", "dd dddd-dddd", "ddddd-dddd",
      "dddd-dddd", "ddddddddddd"},
     valid_phone},
    {"CEP", Level::Strict, {"ddddd-ddd", "dd.ddd-ddd"}, [](std::string_view) { return true; }},
    {"DATA",
     Level::Strict,
     {"dd/dd/dddd", "d/dd/dddd", "dd/d/dddd", "d/d/dddd", "dd-dd-dddd", "dd.dd.dddd", "dd/dd/dd"},
     [](std::string_view m) { return valid_date({}, m); }},
};

// The word is compared with folded text, so entries must be lower case. Accented and plain
// spellings have separate entries.
struct Keyword {
  std::string_view word;  // folded; a view, so comparing costs no strlen
  const char* type;
};
// Document numbers recognised by the word before them.
const Keyword kKeywords[] = {
    {"rg", "RG"},
    {"cnh", "CNH"},
    {"oab", "OAB"},
    {"crm", "CRM"},
    {"crea", "CREA"},
    {"pis", "PIS"},
    {"nis", "PIS"},
    {"pasep", "PIS"},
    {"passaporte", "PASSAPORTE"},
    {"processo", "PROCESSO"},
    {"agência", "AGENCIA"},
    {"agencia", "AGENCIA"},
    {"ag", "AGENCIA"},
    {"conta", "CONTA"},
    {"c/c", "CONTA"},
    {"cc", "CONTA"},
    {"matrícula", "MATRICULA"},
    {"matricula", "MATRICULA"},
};

bool is_capitalised(std::string_view text, std::size_t i) {
  if (i >= text.size()) return false;
  if (is_upper_ascii(text[i])) return true;
  // In UTF-8 the capitals from À to Þ are 0xC3 followed by 0x80 to 0x9E. 0x97 in that range is the
  // multiplication sign, not a letter.
  auto c = static_cast<unsigned char>(text[i]);
  if (c == 0xC3 && i + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9E && next != 0x97;
  }
  return false;
}

// Holds a view of the text and a reference to the glossary, so both must outlive it; scan creates
// and uses it within one expression. It is good for one run, because run moves the findings out.
class Scanner {
 public:
  Scanner(std::string_view text, Level level, const Glossary& glossary, const NameModel* names)
      : text_(text),
        folded_(utf8::fold_case(text)),
        level_(level),
        glossary_(glossary),
        names_(names != nullptr && !names->empty() ? names : nullptr) {}

  std::vector<Finding> run() {
    std::size_t i = 0;
    while (i < text_.size()) {
      if (!token_start(i)) {
        ++i;
        continue;
      }
      std::size_t end = try_all(i);
      if (end > i) {
        i = end;
      } else if (is_word_byte(text_[i])) {
        // No finding started at this word, so it is skipped whole; its inner bytes could not be
        // token starts anyway.
        i = word_end(i);
      } else {
        ++i;
      }
    }
    return std::move(findings_);
  }

 private:
  bool token_start(std::size_t i) const {
    if (i == 0) return true;
    char prev = text_[i - 1];
    if (is_alnum(prev)) return false;
    // Stops a scan from starting halfway through a number. In "123.456.789-0912", the 4 follows a
    // point with a digit before it, so the tail is not tried as a number of its own.
    if ((prev == '.' || prev == '-' || prev == '/') && i >= 2 && is_digit(text_[i - 2]) &&
        is_digit(text_[i])) {
      return false;
    }
    return true;
  }

  std::size_t word_end(std::size_t i) const {
    while (i < text_.size() && is_word_byte(text_[i])) ++i;
    return i;
  }

  void add(std::size_t begin, std::size_t end, std::string type) {
    findings_.push_back({begin, end, std::move(type)});
  }

  // Returns the end of a finding that starts at i, or i.
  std::size_t try_all(std::size_t i) {
    char c = text_[i];
    // Addresses go first because their local part may begin with digits, a keyword or a name that
    // a later recogniser would claim on its own.
    if (std::size_t end = try_email(i); end > i) return end;
    if (is_digit(c) || c == '(' || c == '+') {
      if (std::size_t end = try_numeric(i); end > i) return end;
    }
    // What follows needs a letter at the start, so digits and punctuation leave here.
    if (!is_word_byte(c)) return i;
    // Glossary names come before keywords and the name model, and they are found even when no
    // model is loaded.
    if (!glossary_.empty()) {
      if (std::size_t length = glossary_.match(folded_, i); length > 0) {
        add(i, i + length, "NOME");
        return i + length;
      }
    }
    if (level_ == Level::Strict) {
      if (std::size_t end = try_plate(i); end > i) return end;
    }
    if (std::size_t end = try_keyword(i); end > i) return end;
    if (names_ != nullptr && is_capitalised(text_, i)) {
      if (std::size_t end = match_person_name(text_, i, *names_); end > i) {
        add(i, end, "NOME");
        return end;
      }
    }
    return i;
  }

  std::size_t try_email(std::size_t i) {
    auto local_char = [](char ch) {
      return is_ascii_alpha(ch) || is_digit(ch) || ch == '.' || ch == '_' || ch == '%' ||
             ch == '+' || ch == '-';
    };
    // Only worth a look when an '@' is near; next_at_ only moves forward.
    if (next_at_ != std::string_view::npos && next_at_ < i) next_at_ = text_.find('@', i);
    // The position of the next '@' is kept between calls, so the text is not searched again at
    // each token. More than 64 bytes away, it is too far for the local part read below.
    if (next_at_ == std::string_view::npos || next_at_ - i > 64) return i;
    std::size_t j = i;
    while (j < text_.size() && j - i < 64 && local_char(text_[j])) ++j;
    if (j == i || j >= text_.size() || text_[j] != '@') return i;
    std::size_t domain_start = j + 1;
    std::size_t k = domain_start;
    std::size_t last_dot = std::string_view::npos;
    while (k < text_.size() && k - domain_start < 255 &&
           (is_ascii_alpha(text_[k]) || is_digit(text_[k]) || text_[k] == '-' || text_[k] == '.')) {
      if (text_[k] == '.') last_dot = k;
      ++k;
    }
    while (k > domain_start && (text_[k - 1] == '.' || text_[k - 1] == '-'))
      --k;  // sentence full stop
    // The dot is looked up again because trimming may have removed the one seen last. For a domain
    // read as "abc.de.", trimming leaves "abc.de", whose dot at offset 3 has text on both sides. A
    // domain with no dot, or one starting with it, is refused.
    last_dot = text_.rfind('.', k == 0 ? 0 : k - 1);
    if (last_dot == std::string_view::npos || last_dot <= domain_start || last_dot + 2 > k)
      return i;
    add(i, k, "EMAIL");
    return k;
  }

  std::size_t try_numeric(std::size_t i) {
    std::size_t start = i;
    // After the prefix only phone patterns are tried, and the validator sees the number without
    // it. The finding still begins at the plus sign, so the prefix is covered too.
    if (text_.compare(i, 3, "+55") == 0) {
      start = i + 3;
      if (start < text_.size() && text_[start] == ' ') ++start;
    }
    std::size_t best_end = i;
    const NumericRule* best = nullptr;
    for (const auto& rule : kNumericRules) {
      // The comparison relies on the enum order, with Off lowest and Strict highest.
      if (level_ < rule.min_level) continue;
      if (start != i && rule.type != "TELEFONE") continue;
      for (std::string_view pattern : rule.patterns) {
        if (pattern.empty()) break;
        std::size_t length = match_pattern(text_, start, pattern);
        if (length == 0 || !ends_cleanly(text_, start + length)) continue;
        // Only a strictly longer match can replace the current best, so the validator is not run
        // for candidates that could not win.
        if (start + length > best_end && rule.valid(text_.substr(start, length))) {
          best_end = start + length;
          best = &rule;
        }
      }
    }
    if (best == nullptr) return i;
    add(i, best_end, std::string(best->type));
    return best_end;
  }

  // Reads the original text rather than the folded copy, since the patterns demand capitals:
  // "ABC1D23", "ABC-1234" and "ABC1234" match, but "abc1234" does not.
  std::size_t try_plate(std::size_t i) {
    static constexpr std::string_view kPlates[] = {"AAAdAdd", "AAA-dddd", "AAAdddd"};
    for (std::string_view pattern : kPlates) {
      std::size_t length = match_pattern(text_, i, pattern);
      if (length > 0 && ends_cleanly(text_, i + length)) {
        add(i, i + length, "PLACA");
        return i + length;
      }
    }
    return i;
  }

  // The finding covers the number alone and leaves the keyword in the text: "RG nº 12.345.678-9"
  // reports "12.345.678-9" as RG. The returned end lies after the number, so the scan skips the
  // label as well.
  std::size_t try_keyword(std::size_t i) {
    std::size_t end = word_end(i);
    // "c/c" is the only keyword with a separator inside.
    if (folded_.compare(i, 3, "c/c") == 0) end = i + 3;
    std::string_view word(folded_.data() + i, end - i);
    // Sizes are in bytes: "matrícula" has nine letters but takes ten bytes.
    if (word.size() < 2 || word.size() > 10) return i;  // no keyword is shorter or longer
    const char* type = nullptr;
    for (const auto& keyword : kKeywords) {
      if (word[0] == keyword.word[0] && word == keyword.word) {
        type = keyword.type;
        break;
      }
    }
    if (type == nullptr) return i;
    // Up to 16 bytes of labels between keyword and number ("nº", "/SP", "corrente:").
    std::size_t j = end;
    while (j < text_.size() && j - end < 16 && !is_digit(text_[j]) && text_[j] != '\n') ++j;
    // Gives up when no digit came within the allowed distance or when the digit is glued to a
    // letter, as in "rg A123".
    if (j >= text_.size() || !is_digit(text_[j]) || !token_start(j)) return i;
    std::size_t k = j;
    int digits = 0;
    while (k < text_.size() && k - j < 32 &&
           (is_digit(text_[k]) || text_[k] == '.' || text_[k] == '-' || text_[k] == '/' ||
            text_[k] == 'x' || text_[k] == 'X')) {
      if (is_digit(text_[k])) ++digits;
      ++k;
    }
    while (k > j && !is_digit(text_[k - 1]) && text_[k - 1] != 'x' && text_[k - 1] != 'X') --k;
    // At least three digits are required, so "conta 12" is left alone. A letter straight after the
    // number also rejects it.
    if (digits < 3 || (k < text_.size() && is_word_byte(text_[k]))) return i;
    add(j, k, type);
    return k;
  }

  std::string_view text_;
  std::string folded_;
  Level level_;
  const Glossary& glossary_;
  const NameModel* names_;
  std::vector<Finding> findings_;
  std::size_t next_at_ = 0;
};

}  // namespace

// Expects bare digits, as digits_of produces; punctuation would fail the length test.
bool valid_cpf(std::string_view d) {
  if (d.size() != 11) return false;
  // Eleven equal digits satisfy the arithmetic below, so they need a test of their own.
  if (d.find_first_not_of(d[0]) == std::string_view::npos) return false;
  for (int check = 9; check <= 10; ++check) {
    int sum = 0;
    for (int k = 0; k < check; ++k) sum += (d[static_cast<std::size_t>(k)] - '0') * (check + 1 - k);
    // The weights fall to 2, from 10 for the first check digit and from 11 for the second. For
    // 123456789 the sum is 210, and 2100 mod 11 is 10, which the last step turns into 0. With that
    // 0 added the sum is 255, and 2550 mod 11 is 9, giving the ending 09.
    int digit = (sum * 10) % 11 % 10;
    if (digit != d[static_cast<std::size_t>(check)] - '0') return false;
  }
  return true;
}

bool valid_cnpj(std::string_view d) {
  if (d.size() != 14) return false;
  if (d.find_first_not_of(d[0]) == std::string_view::npos) return false;
  static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  auto check = [&](const int* weights, int count) {
    int sum = 0;
    for (int k = 0; k < count; ++k) sum += (d[static_cast<std::size_t>(k)] - '0') * weights[k];
    int rest = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0. For
    // 112223330001 the first sum is 102, the remainder is 3 and the digit is 8.
    return rest < 2 ? 0 : 11 - rest;
  };
  return check(w1, 12) == d[12] - '0' && check(w2, 13) == d[13] - '0';
}

// Works from the right, where the last digit counts as it is and each second one is doubled.
bool luhn(std::string_view d) {
  if (d.size() < 13 || d.size() > 19) return false;
  int sum = 0;
  bool twice = false;
  for (auto it = d.rbegin(); it != d.rend(); ++it) {
    int v = *it - '0';
    if (twice) {
      v *= 2;
      // Subtracting 9 equals adding the two digits of the doubled value: 7 becomes 14 and then 5,
      // the same as 1 + 4.
      if (v > 9) v -= 9;
    }
    sum += v;
    twice = !twice;
  }
  return sum % 10 == 0;
}

Glossary::Glossary(const std::vector<std::string>& names) {
  for (const auto& raw : names) {
    auto name = utf8::fold_case(raw);
    auto first_end = name.find(' ');
    auto first = name.substr(0, first_end);
    // An empty name, or one starting with a space, has no first word to be filed under.
    if (first.empty()) continue;
    first_words_.insert(std::hash<std::string_view>{}(first));
    by_first_word_[first].push_back(name);
  }
}

std::size_t Glossary::match(std::string_view folded, std::size_t i) const {
  std::size_t end = i;
  while (end < folded.size() && is_word_byte(folded[end])) ++end;
  // Most words start no glossary name: one hash, no string built.
  auto first = folded.substr(i, end - i);
  if (first_words_.count(std::hash<std::string_view>{}(first)) == 0) return 0;
  // Two words can share a hash, so the set can only rule a word out; the map gives the real
  // answer.
  auto it = by_first_word_.find(std::string(first));
  if (it == by_first_word_.end()) return 0;
  std::size_t best = 0;
  for (const auto& name : it->second) {
    // The longest name wins, and it must end at a word boundary. With "ana" and "ana souza" both
    // listed, the text "ana souza" gives 9, while "ana souzas" falls back to 3.
    if (name.size() > best && folded.compare(i, name.size(), name) == 0 &&
        (i + name.size() == folded.size() || !is_alnum(folded[i + name.size()]))) {
      best = name.size();
    }
  }
  return best;
}

std::vector<Finding> scan(std::string_view text, Level level, const Glossary& glossary,
                          const NameModel* names) {
  if (level == Level::Off) return {};
  return Scanner(text, level, glossary, names).run();
}

// Runs without glossary or model and at the Standard level, so names, postcodes and dates do not
// come up; e-mail and phone findings may, but they are not in the list and are passed over.
bool looks_sensitive(std::string_view text) {
  static constexpr std::string_view kDocumentTypes[] = {
      "CPF", "CNPJ", "CARTAO", "PROCESSO", "RG",    "CNH",       "OAB",
      "CRM", "CREA", "PIS",    "AGENCIA",  "CONTA", "MATRICULA", "PASSAPORTE"};
  static const Glossary kNoGlossary;
  for (const auto& finding : scan(text, Level::Standard, kNoGlossary, nullptr)) {
    for (auto type : kDocumentTypes) {
      if (finding.type == type) return true;
    }
  }
  return false;
}

}  // namespace zavo::worker::protection
