#include "name_recogniser.hpp"

#include <array>
#include <cstdint>

namespace zavo::worker::protection {

namespace {

enum class Shape : std::uint8_t { Lower, Title, Caps };

// What a word means around names, whatever the model says of it.
enum class Role : std::uint8_t {
  None,
  Particle,    // da, de, dos… inside a name
  And,         // "e" joins a last surname
  Cue,         // a title or role before a name
  By,          // "por" after "assinado"
  Signed,      // "assinado", "representada"…
  OrgHead,     // street, court, company or institution words before a name
  OrgSuffix,   // company endings after one
  Saint,       // São, Santo, Santa: a place or a saint
  PlacePrep,   // "em", "para": a single place name follows
  Calendar,    // months and weekdays
  NameSuffix,  // Filho, Neto, Júnior
};

struct RoleWord {
  const char* word;  // folded
  Role role;
};

constexpr RoleWord kRoleWords[] = {
    {"da", Role::Particle},
    {"de", Role::Particle},
    {"do", Role::Particle},
    {"das", Role::Particle},
    {"dos", Role::Particle},
    {"di", Role::Particle},
    {"du", Role::Particle},
    {"del", Role::Particle},
    {"della", Role::Particle},
    {"van", Role::Particle},
    {"von", Role::Particle},
    {"e", Role::And},
    {"sr", Role::Cue},
    {"sra", Role::Cue},
    {"srta", Role::Cue},
    {"dr", Role::Cue},
    {"dra", Role::Cue},
    {"prof", Role::Cue},
    {"profa", Role::Cue},
    {"professor", Role::Cue},
    {"professora", Role::Cue},
    {"doutor", Role::Cue},
    {"doutora", Role::Cue},
    {"senhor", Role::Cue},
    {"senhora", Role::Cue},
    {"dona", Role::Cue},
    {"nome", Role::Cue},
    {"cliente", Role::Cue},
    {"autor", Role::Cue},
    {"autora", Role::Cue},
    {"reu", Role::Cue},
    {"re", Role::Cue},
    {"requerente", Role::Cue},
    {"requerido", Role::Cue},
    {"requerida", Role::Cue},
    {"paciente", Role::Cue},
    {"testemunha", Role::Cue},
    {"advogado", Role::Cue},
    {"advogada", Role::Cue},
    {"contratante", Role::Cue},
    {"contratado", Role::Cue},
    {"contratada", Role::Cue},
    {"locador", Role::Cue},
    {"locadora", Role::Cue},
    {"locatario", Role::Cue},
    {"locataria", Role::Cue},
    {"fiador", Role::Cue},
    {"fiadora", Role::Cue},
    {"comprador", Role::Cue},
    {"compradora", Role::Cue},
    {"vendedor", Role::Cue},
    {"vendedora", Role::Cue},
    {"outorgante", Role::Cue},
    {"outorgado", Role::Cue},
    {"outorgada", Role::Cue},
    {"responsavel", Role::Cue},
    {"socio", Role::Cue},
    {"socia", Role::Cue},
    {"herdeiro", Role::Cue},
    {"herdeira", Role::Cue},
    {"juiz", Role::Cue},
    {"juiza", Role::Cue},
    {"perito", Role::Cue},
    {"perita", Role::Cue},
    {"exequente", Role::Cue},
    {"executado", Role::Cue},
    {"executada", Role::Cue},
    {"reclamante", Role::Cue},
    {"reclamado", Role::Cue},
    {"reclamada", Role::Cue},
    {"impetrante", Role::Cue},
    {"beneficiario", Role::Cue},
    {"beneficiaria", Role::Cue},
    {"titular", Role::Cue},
    {"funcionario", Role::Cue},
    {"funcionaria", Role::Cue},
    {"colaborador", Role::Cue},
    {"colaboradora", Role::Cue},
    {"aluno", Role::Cue},
    {"aluna", Role::Cue},
    {"medico", Role::Cue},
    {"medica", Role::Cue},
    {"enfermeira", Role::Cue},
    {"enfermeiro", Role::Cue},
    {"atenciosamente", Role::Cue},
    {"att", Role::Cue},
    {"abracos", Role::Cue},
    {"prezado", Role::Cue},
    {"prezada", Role::Cue},
    {"caro", Role::Cue},
    {"cara", Role::Cue},
    {"querido", Role::Cue},
    {"querida", Role::Cue},
    {"oi", Role::Cue},
    {"ola", Role::Cue},
    {"assinatura", Role::Cue},
    {"nomes", Role::Cue},
    {"interessado", Role::Cue},
    {"interessada", Role::Cue},
    {"por", Role::By},
    {"assinado", Role::Signed},
    {"assinada", Role::Signed},
    {"representado", Role::Signed},
    {"representada", Role::Signed},
    {"subscrito", Role::Signed},
    {"subscrita", Role::Signed},
    {"elaborado", Role::Signed},
    {"elaborada", Role::Signed},
    {"aprovado", Role::Signed},
    {"aprovada", Role::Signed},
    {"enviado", Role::Signed},
    {"enviada", Role::Signed},
    {"rua", Role::OrgHead},
    {"r", Role::OrgHead},
    {"av", Role::OrgHead},
    {"avenida", Role::OrgHead},
    {"travessa", Role::OrgHead},
    {"tv", Role::OrgHead},
    {"alameda", Role::OrgHead},
    {"al", Role::OrgHead},
    {"praca", Role::OrgHead},
    {"largo", Role::OrgHead},
    {"rodovia", Role::OrgHead},
    {"estrada", Role::OrgHead},
    {"viela", Role::OrgHead},
    {"beco", Role::OrgHead},
    {"ladeira", Role::OrgHead},
    {"bairro", Role::OrgHead},
    {"jardim", Role::OrgHead},
    {"vila", Role::OrgHead},
    {"parque", Role::OrgHead},
    {"residencial", Role::OrgHead},
    {"condominio", Role::OrgHead},
    {"edificio", Role::OrgHead},
    {"conjunto", Role::OrgHead},
    {"loteamento", Role::OrgHead},
    {"fazenda", Role::OrgHead},
    {"sitio", Role::OrgHead},
    {"chacara", Role::OrgHead},
    {"tribunal", Role::OrgHead},
    {"vara", Role::OrgHead},
    {"comarca", Role::OrgHead},
    {"forum", Role::OrgHead},
    {"juizo", Role::OrgHead},
    {"camara", Role::OrgHead},
    {"prefeitura", Role::OrgHead},
    {"secretaria", Role::OrgHead},
    {"ministerio", Role::OrgHead},
    {"delegacia", Role::OrgHead},
    {"cartorio", Role::OrgHead},
    {"tabelionato", Role::OrgHead},
    {"escola", Role::OrgHead},
    {"colegio", Role::OrgHead},
    {"faculdade", Role::OrgHead},
    {"universidade", Role::OrgHead},
    {"instituto", Role::OrgHead},
    {"fundacao", Role::OrgHead},
    {"associacao", Role::OrgHead},
    {"sindicato", Role::OrgHead},
    {"cooperativa", Role::OrgHead},
    {"igreja", Role::OrgHead},
    {"paroquia", Role::OrgHead},
    {"hospital", Role::OrgHead},
    {"clinica", Role::OrgHead},
    {"laboratorio", Role::OrgHead},
    {"farmacia", Role::OrgHead},
    {"drogaria", Role::OrgHead},
    {"supermercado", Role::OrgHead},
    {"mercado", Role::OrgHead},
    {"padaria", Role::OrgHead},
    {"loja", Role::OrgHead},
    {"lojas", Role::OrgHead},
    {"casa", Role::OrgHead},
    {"casas", Role::OrgHead},
    {"magazine", Role::OrgHead},
    {"banco", Role::OrgHead},
    {"grupo", Role::OrgHead},
    {"empresa", Role::OrgHead},
    {"construtora", Role::OrgHead},
    {"incorporadora", Role::OrgHead},
    {"transportadora", Role::OrgHead},
    {"editora", Role::OrgHead},
    {"livraria", Role::OrgHead},
    {"hotel", Role::OrgHead},
    {"pousada", Role::OrgHead},
    {"restaurante", Role::OrgHead},
    {"teatro", Role::OrgHead},
    {"cinema", Role::OrgHead},
    {"museu", Role::OrgHead},
    {"estadio", Role::OrgHead},
    {"ginasio", Role::OrgHead},
    {"aeroporto", Role::OrgHead},
    {"rodoviaria", Role::OrgHead},
    {"estacao", Role::OrgHead},
    {"shopping", Role::OrgHead},
    {"centro", Role::OrgHead},
    {"posto", Role::OrgHead},
    {"oficina", Role::OrgHead},
    {"academia", Role::OrgHead},
    {"consultorio", Role::OrgHead},
    {"escritorio", Role::OrgHead},
    {"agencia", Role::OrgHead},
    {"companhia", Role::OrgHead},
    {"sociedade", Role::OrgHead},
    {"distrito", Role::OrgHead},
    {"municipio", Role::OrgHead},
    {"cidade", Role::OrgHead},
    {"estado", Role::OrgHead},
    {"regiao", Role::OrgHead},
    {"serra", Role::OrgHead},
    {"praia", Role::OrgHead},
    {"lagoa", Role::OrgHead},
    {"ilha", Role::OrgHead},
    {"morro", Role::OrgHead},
    {"ponte", Role::OrgHead},
    {"viaduto", Role::OrgHead},
    {"nossa", Role::OrgHead},
    {"ltda", Role::OrgSuffix},
    {"eireli", Role::OrgSuffix},
    {"epp", Role::OrgSuffix},
    {"me", Role::OrgSuffix},
    {"cia", Role::OrgSuffix},
    {"advogados", Role::OrgSuffix},
    {"associados", Role::OrgSuffix},
    {"advocacia", Role::OrgSuffix},
    {"consultoria", Role::OrgSuffix},
    {"engenharia", Role::OrgSuffix},
    {"comercio", Role::OrgSuffix},
    {"industria", Role::OrgSuffix},
    {"servicos", Role::OrgSuffix},
    {"transportes", Role::OrgSuffix},
    {"participacoes", Role::OrgSuffix},
    {"empreendimentos", Role::OrgSuffix},
    {"contabilidade", Role::OrgSuffix},
    {"imoveis", Role::OrgSuffix},
    {"tecnologia", Role::OrgSuffix},
    {"distribuidora", Role::OrgSuffix},
    {"alimentos", Role::OrgSuffix},
    {"seguros", Role::OrgSuffix},
    {"filhos", Role::OrgSuffix},
    {"irmaos", Role::OrgSuffix},
    {"sao", Role::Saint},
    {"santo", Role::Saint},
    {"santa", Role::Saint},
    {"em", Role::PlacePrep},
    {"para", Role::PlacePrep},
    {"ate", Role::PlacePrep},
    {"pra", Role::PlacePrep},
    {"desde", Role::PlacePrep},
    {"janeiro", Role::Calendar},
    {"fevereiro", Role::Calendar},
    {"marco", Role::Calendar},
    {"abril", Role::Calendar},
    {"maio", Role::Calendar},
    {"junho", Role::Calendar},
    {"julho", Role::Calendar},
    {"agosto", Role::Calendar},
    {"setembro", Role::Calendar},
    {"outubro", Role::Calendar},
    {"novembro", Role::Calendar},
    {"dezembro", Role::Calendar},
    {"segunda", Role::Calendar},
    {"terca", Role::Calendar},
    {"quarta", Role::Calendar},
    {"quinta", Role::Calendar},
    {"sexta", Role::Calendar},
    {"sabado", Role::Calendar},
    {"domingo", Role::Calendar},
    {"filho", Role::NameSuffix},
    {"filha", Role::NameSuffix},
    {"neto", Role::NameSuffix},
    {"neta", Role::NameSuffix},
    {"junior", Role::NameSuffix},
    {"jr", Role::NameSuffix},
    {"sobrinho", Role::NameSuffix},
};

// The role words by hash, in a small open-addressing table: looked up for
// every word read, so no node-based map.
class RoleTable {
 public:
  RoleTable() {
    for (const auto& entry : kRoleWords) {
      auto hash = fold_hash(entry.word);
      std::size_t slot = hash & (kSize - 1);
      while (hashes_[slot] != 0) slot = (slot + 1) & (kSize - 1);
      hashes_[slot] = hash;
      roles_[slot] = entry.role;
    }
  }
  Role find(std::uint64_t hash) const {
    for (std::size_t slot = hash & (kSize - 1);; slot = (slot + 1) & (kSize - 1)) {
      if (hashes_[slot] == hash) return roles_[slot];
      if (hashes_[slot] == 0) return Role::None;
    }
  }

 private:
  static constexpr std::size_t kSize = 1024;
  std::array<std::uint64_t, kSize> hashes_{};
  std::array<Role, kSize> roles_{};
};

Role role_of(std::uint64_t hash) {
  static const RoleTable kRoles;
  return kRoles.find(hash);
}

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Bytes of the letter at p, or 0: ASCII letters, two-byte letters (Latin-1
// but × and ÷, and other scripts) and three-byte ones outside the
// punctuation block (dashes, quotes).
std::size_t letter_length(std::string_view text, std::size_t p) {
  auto c = static_cast<unsigned char>(text[p]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
  if (c >= 0xC3 && c <= 0xDF && p + 1 < text.size() &&
      is_continuation(static_cast<unsigned char>(text[p + 1]))) {
    auto next = static_cast<unsigned char>(text[p + 1]);
    return c == 0xC3 && (next == 0x97 || next == 0xB7) ? 0 : 2;
  }
  if (c >= 0xE0 && c <= 0xEF && c != 0xE2 && p + 2 < text.size() &&
      is_continuation(static_cast<unsigned char>(text[p + 1])) &&
      is_continuation(static_cast<unsigned char>(text[p + 2]))) {
    return 3;
  }
  return 0;
}

bool upper_at(std::string_view text, std::size_t p) {
  auto c = static_cast<unsigned char>(text[p]);
  if (c >= 'A' && c <= 'Z') return true;
  if (c == 0xC3 && p + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[p + 1]);
    return next >= 0x80 && next <= 0x9E && next != 0x97;
  }
  return false;
}

bool lower_at(std::string_view text, std::size_t p) {
  auto c = static_cast<unsigned char>(text[p]);
  if (c >= 'a' && c <= 'z') return true;
  if (c == 0xC3 && p + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[p + 1]);
    return next >= 0x9F && next <= 0xBF && next != 0xB7;
  }
  return false;
}

struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t hash = 0;
  std::uint8_t flags = 0;
  std::uint8_t letters = 0;  // capped
  Shape shape = Shape::Lower;
  Role role = Role::None;
  bool capitalised() const { return shape != Shape::Lower; }
};

Word read_word(std::string_view text, std::size_t p, const NameModel& model) {
  Word word;
  word.begin = p;
  bool first_upper = false;
  bool any_lower = false;
  unsigned letters = 0;
  while (p < text.size() && letters < 64) {
    auto length = letter_length(text, p);
    if (length == 0) break;
    if (letters == 0) first_upper = upper_at(text, p);
    if (letters > 0 && lower_at(text, p)) any_lower = true;
    ++letters;
    p += length;
  }
  word.end = p;
  word.letters = static_cast<std::uint8_t>(letters);
  if (first_upper) word.shape = letters >= 2 && !any_lower ? Shape::Caps : Shape::Title;
  word.hash = fold_hash(text.substr(word.begin, word.end - word.begin));
  word.flags = model.flags(word.hash);
  word.role = role_of(word.hash);
  return word;
}

// Start of the next word of the same run: one blank or hyphen away.
std::size_t next_in_run(std::string_view text, std::size_t end) {
  if (end + 1 >= text.size() || (text[end] != ' ' && text[end] != '-'))
    return std::string_view::npos;
  return letter_length(text, end + 1) > 0 ? end + 1 : std::string_view::npos;
}

// Start of the word that ends right before `end`, if the bytes there are letters.
std::size_t word_start_before(std::string_view text, std::size_t end) {
  std::size_t p = end;
  while (p > 0 && end - p < 64) {
    auto c = static_cast<unsigned char>(text[p - 1]);
    bool letter_byte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!letter_byte) break;
    --p;
  }
  while (p < end && is_continuation(static_cast<unsigned char>(text[p]))) ++p;
  return p < end ? p : std::string_view::npos;
}

// The word before `begin` in the same run (one blank or hyphen between).
bool previous_in_run(std::string_view text, std::size_t begin, const NameModel& model, Word& out) {
  if (begin < 2 || (text[begin - 1] != ' ' && text[begin - 1] != '-')) return false;
  auto start = word_start_before(text, begin - 1);
  if (start == std::string_view::npos) return false;
  out = read_word(text, start, model);
  return out.end == begin - 1 && out.letters > 0;
}

// The word before `begin` across blanks and a little punctuation ("Sr. ",
// "nome: ", "Atenciosamente,\n").
bool word_before(std::string_view text, std::size_t begin, const NameModel& model, Word& out) {
  std::size_t p = begin;
  int gap = 0;
  while (p > 0 && gap < 6) {
    char c = text[p - 1];
    if (c != ' ' && c != '.' && c != ':' && c != ',' && c != '\n' && c != '\r' && c != '(' &&
        c != '\t')
      break;
    --p;
    ++gap;
  }
  if (p == 0) return false;
  auto start = word_start_before(text, p);
  if (start == std::string_view::npos) return false;
  out = read_word(text, start, model);
  return out.end == p && out.letters > 0;
}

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

// A lone place name ends a date line ("Vitória, 3 de maio") or carries its
// state ("Natal/RN", "Natal - RN", "Natal (RN)").
bool place_tail_follows(std::string_view text, std::size_t end) {
  auto rest = text.substr(end, 6);
  auto upper2 = [&](std::size_t at) {
    return rest.size() >= at + 2 && rest[at] >= 'A' && rest[at] <= 'Z' && rest[at + 1] >= 'A' &&
           rest[at + 1] <= 'Z';
  };
  if (rest.size() >= 3 && rest[0] == ',' && rest[1] == ' ' && rest[2] >= '0' && rest[2] <= '9')
    return true;
  if (rest.size() >= 1 && rest[0] == '/' && upper2(1)) return true;
  if (rest.size() >= 3 && rest.substr(0, 3) == " - " && upper2(3)) return true;
  return rest.size() >= 2 && rest.substr(0, 2) == " (" && upper2(2);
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
    if (weight == 0) break;
    total += weight;
    strong = strong || weight >= 3;
    any_listed = any_listed || listed(word);
    end = word.end;
  }
  for (; k < count && !company; ++k) company = run[k].role == Role::OrgSuffix;
  if (company || company_follows(text, run[count - 1].end)) return i;
  if (end == head.end && lone_place) return i;

  bool accept = strong || (cue && total >= 1) || (any_listed && total >= 2);
  return accept ? end : i;
}

}  // namespace zavo::worker::protection
