#include "name_recogniser.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "name_roles.hpp"
#include "word_cursor.hpp"

namespace zavo::worker::protection {

namespace {

bool is_abbreviation(const Word& word) {
  return word.letters <= 5 && (word.role == Role::Cue || word.role == Role::OrgHead);
}

// Whether the word at `begin` opens a sentence, a line or a list item, where
// capitals say nothing about names.
bool opens_sentence(std::string_view text, std::size_t begin, const NameModel& model) {
  std::size_t p = begin;
  while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t' || text[p - 1] == '"' ||
                   text[p - 1] == '(' || text[p - 1] == '-' || text[p - 1] == '*'))
    --p;
  if (p == 0) return true;
  char c = text[p - 1];
  // After ':' and ';' Portuguese goes on in lower case, so a capital there
  // still says "name".
  if (c == '\n' || c == '!' || c == '?') return true;
  if (c != '.') return false;
  Word before;
  return !(word_before(text, p, model, before) && before.end == p - 1 && is_abbreviation(before));
}

// The words after a run: "& Cia", "S.A.", "S/A", "- ME" make it a company.
bool company_follows(std::string_view text, std::size_t end) {
  std::size_t p = end;
  while (p < text.size() && p - end < 3 && (text[p] == ' ' || text[p] == ',' || text[p] == '-'))
    ++p;
  if (p >= text.size()) return false;
  if (text[p] == '&') return true;
  auto rest = text.substr(p, 4);
  return rest.size() >= 3 && (rest[0] == 'S' || rest[0] == 's') &&
         (rest[1] == '.' || rest[1] == '/') && (rest[2] == 'A' || rest[2] == 'a');
}

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_letter(char c) { return ascii_upper(c) || (c >= 'a' && c <= 'z'); }

// Two capitals standing alone at text[at]: a state code ("RN"), not the
// start of a longer word ("CPF").
bool state_code_at(std::string_view text, std::size_t at) {
  return at + 2 <= text.size() && ascii_upper(text[at]) && ascii_upper(text[at + 1]) &&
         (at + 2 == text.size() || !ascii_letter(text[at + 2]));
}

// A lone place name ends a date line ("Vitória, 3 de maio") or carries its
// state ("Natal/RN", "Natal - RN", "Natal (RN)").
bool place_tail_follows(std::string_view text, std::size_t end) {
  auto rest = text.substr(end, 6);
  if (rest.size() >= 3 && rest[0] == ',' && rest[1] == ' ' && rest[2] >= '0' && rest[2] <= '9')
    return true;
  if (rest.size() >= 1 && rest[0] == '/' && state_code_at(text, end + 1)) return true;
  if (rest.substr(0, 3) == " - " && state_code_at(text, end + 3)) return true;
  return rest.substr(0, 2) == " (" && state_code_at(text, end + 2) && rest.size() >= 5 &&
         rest[4] == ')';
}

// A person's document right after a run ("Nome (CPF …)", "NOME, RG …"): the
// run is someone's name. Company numbers (CNPJ) say nothing of people.
bool person_document_follows(std::string_view text, std::size_t end) {
  std::size_t p = end;
  while (p < text.size() && p - end < 3 &&
         (text[p] == ' ' || text[p] == ',' || text[p] == '(' || text[p] == '-' || text[p] == ':'))
    ++p;
  std::string label;
  for (; p < text.size() && label.size() < 6 && (ascii_letter(text[p]) || text[p] == '.'); ++p) {
    if (text[p] != '.') label.push_back(static_cast<char>(text[p] & ~0x20));  // upper case
  }
  if (p < text.size() && ascii_letter(text[p])) return false;
  for (const char* document : {"CPF", "RG", "CNH", "CTPS", "OAB", "CRM", "NIS", "PIS"}) {
    if (label == document) return true;
  }
  return false;
}

// How much a word says "name": 3 a given name that is no common word, 2 a
// surname, or a listed name capitalised inside a sentence; 1 a listed name
// that is also a word at a sentence start or in capitals, or an unknown
// capitalised word; 0 anything else.
double name_weight(const Word& word, bool opens) {
  if (word.letters < 2 || !word.capitalised()) return 0;
  if (word.role != Role::None) return 0;
  bool given = (word.flags & NameModel::kGiven) != 0;
  bool surname = (word.flags & NameModel::kSurname) != 0;
  bool common = (word.flags & NameModel::kWord) != 0;
  if (given && !common) return 3;
  if (surname && !common) return 2;
  if (given || surname) return word.shape == Shape::Title && !opens ? 2 : 1;
  if (common) return 0;
  if (word.shape == Shape::Caps) return word.letters >= 4 ? 0.5 : 0;  // short capitals: acronyms
  return word.letters >= 3 ? 1 : 0;
}

bool listed(const Word& word) {
  return (word.flags & (NameModel::kGiven | NameModel::kSurname)) != 0;
}

constexpr int kBefore = 8;
constexpr int kAfter = 12;
constexpr int kPlaceWords = 6;

}  // namespace

std::size_t match_person_name(std::string_view text, std::size_t i, const NameModel& model) {
  {
    // Most capitalised words are no names: sentence openers, headings. Turn
    // them away before reading the words around them.
    Word first = read_word(text, i, model);
    if (!first.capitalised() || first.letters < 2 || first.role != Role::None) return i;
    bool word_only = (first.flags & NameModel::kWord) != 0 && !listed(first);
    if (word_only) {
      Word next;
      auto at = next_in_run(text, first.end);
      bool given_next = at != std::string_view::npos &&
                        ((next = read_word(text, at, model)).flags & NameModel::kGiven) != 0;
      Word previous;
      bool cue_before =
          (previous_in_run(text, i, model, previous) || word_before(text, i, model, previous)) &&
          (previous.role == Role::Cue || previous.role == Role::By);
      if (!given_next && !cue_before) return i;
    }
  }
  // The run: up to kBefore words before i and kAfter from i, joined by one
  // blank or hyphen; later words join only when capitalised or particles.
  std::array<Word, kBefore + kAfter> run;
  int before = 0;
  {
    std::array<Word, kBefore> back;
    std::size_t at = i;
    Word word;
    while (before < kBefore && previous_in_run(text, at, model, word) &&
           (word.capitalised() || word.role == Role::Particle || word.role == Role::And)) {
      back[before++] = word;
      at = word.begin;
    }
    for (int k = 0; k < before; ++k) run[k] = back[before - 1 - k];
  }
  int count = before;
  for (std::size_t at = i; count < before + kAfter;) {
    Word word = read_word(text, at, model);
    if (count > before && !word.capitalised() && word.role != Role::Particle &&
        word.role != Role::And)
      break;
    run[count++] = word;
    at = next_in_run(text, word.end);
    if (at == std::string_view::npos) break;
  }
  const Word& head = run[before];
  if (!head.capitalised()) return i;

  // Streets, courts, companies and saints' places name no person.
  for (int k = 0; k < before; ++k) {
    if (run[k].role == Role::OrgHead || run[k].role == Role::Saint) return i;
  }
  Word context;
  bool has_context = word_before(text, run[0].begin, model, context);
  if (has_context && context.role == Role::OrgHead && context.letters <= 3) return i;  // "Av. …"
  // A title or role counts only right before the name ("Sra. Dalva", not
  // "Juiz de Direito").
  bool cue = before > 0 && run[before - 1].role == Role::Cue;
  if (has_context && before == 0) {
    Word signer;
    cue = cue || context.role == Role::Cue ||
          (context.role == Role::By && word_before(text, context.begin, model, signer) &&
           signer.role == Role::Signed);
  }
  bool opens = before == 0 && opens_sentence(text, i, model);
  // A label before the run or a person's document after it: the whole run
  // is a name, also its words in capitals that are common words as well
  // ("JURANDIR PAIXÃO", "GILDÁSIO FALCÃO"), which capitals alone cannot tell
  // from a heading.
  const bool document = person_document_follows(text, run[count - 1].end);
  const bool name_context = cue || document;

  // A place of several words around i, or a single one after "em". Places
  // named after people ("Antônio Carlos", "José Bonifácio") count only where
  // a place is expected.
  bool place_expected = (has_context && context.role == Role::PlacePrep) ||
                        place_tail_follows(text, run[count - 1].end);
  for (int start = 0; start <= before; ++start) {
    FoldHash phrase;
    bool person_like = true;
    for (int k = start; k < count && k - start < kPlaceWords; ++k) {
      if (k > start) phrase.space();
      phrase.feed(text.substr(run[k].begin, run[k].end - run[k].begin));
      if (run[k].role != Role::Particle && !listed(run[k])) person_like = false;
      auto flags = model.flags(phrase.value());
      if ((flags & NameModel::kPlace) != 0 && k >= before && k > start &&
          (!person_like || (place_expected && k == count - 1)))
        return i;
      if ((flags & (NameModel::kPlace | NameModel::kPlacePrefix)) == 0) break;
    }
  }
  bool lone_place = (head.flags & NameModel::kPlace) != 0 &&
                    ((before == 0 && has_context && context.role == Role::PlacePrep) ||
                     place_tail_follows(text, head.end));

  double head_weight = name_weight(head, opens);
  bool common_head = head_weight == 0 && head.role == Role::None && head.letters >= 3 &&
                     (head.flags & NameModel::kWord) != 0;
  if (common_head && cue) {
    head_weight = 1;  // "Sra. Dalva": a word after a title is a name
  } else if (common_head && (!opens || head.shape == Shape::Caps) && count > before + 1 &&
             (run[before + 1].flags & NameModel::kGiven) != 0 &&
             run[before + 1].role == Role::None) {
    head_weight = 0.5;  // "Celeste Maria": a word before a given name inside a sentence
  }
  // One unknown word in capitals before a person's document is a name
  // ("GILDÁSIO (CPF …)"); after a label alone it may as well be an acronym
  // ("REQUERIDO: INSS").
  if (document && head.shape == Shape::Caps && head.role == Role::None && !listed(head) &&
      (head.flags & NameModel::kWord) == 0 && head.letters >= 3) {
    head_weight = std::max(head_weight, 1.0);
  }
  if (head_weight == 0) return i;
  double total = head_weight;
  bool strong = head_weight >= 3;
  bool any_listed = listed(head);
  std::size_t end = head.end;
  bool company = false;
  int k = before + 1;
  for (; k < count; ++k) {
    const Word& word = run[k];
    if (word.role == Role::Particle || word.role == Role::And) {
      if (k + 1 >= count) break;
      const Word& next = run[k + 1];
      if (!next.capitalised() || next.letters < 2) break;
      if (next.role != Role::None && next.role != Role::NameSuffix) {
        if (next.role == Role::OrgSuffix) company = true;
        break;
      }
      if (word.role == Role::And &&
          !((next.flags & NameModel::kSurname) != 0 && (next.flags & NameModel::kGiven) == 0))
        break;
      // A capitalised word after a particle is a surname ("da Paixão").
      double weight = std::max(name_weight(next, false), 1.5);
      total += weight;
      strong = strong || weight >= 3;
      any_listed = any_listed || listed(next);
      end = next.end;
      ++k;
      continue;
    }
    if (word.role == Role::OrgSuffix) {
      company = true;
      break;
    }
    if (word.role == Role::NameSuffix) {
      end = word.end;
      continue;
    }
    double weight = name_weight(word, false);
    // A capitalised word after a name inside a sentence goes on with it
    // ("Rosa Branco"); in capitals nothing tells a heading from a name.
    if (weight == 0 && word.role == Role::None && word.shape == Shape::Title && word.letters >= 3)
      weight = 0.5;
    if (weight < 0.5 && name_context && word.role == Role::None && word.shape == Shape::Caps)
      weight = 0.5;
    if (weight == 0) break;
    total += weight;
    strong = strong || weight >= 3;
    any_listed = any_listed || listed(word);
    end = word.end;
  }
  for (; k < count && !company; ++k) company = run[k].role == Role::OrgSuffix;
  if (company || company_follows(text, run[count - 1].end)) return i;
  if (end == head.end && lone_place) return i;

  bool accept = strong || (name_context && total >= 1) || (any_listed && total >= 2);
  return accept ? end : i;
}

}  // namespace zavo::worker::protection
