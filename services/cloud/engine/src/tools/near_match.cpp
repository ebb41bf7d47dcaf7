/*
 * Looks for a passage in a file line by line, first tolerating trailing whitespace and then
 * indentation as well. A single fit yields the byte range to replace and the new text, re-indented
 * when indentation was ignored; several fits, or none, yield an error message instead. The helpers
 * split text into lines with byte offsets, compare trimmed lines and measure indentation, and
 * find_near_match combines them. Offsets refer to `text` exactly as passed, so the result has to
 * be applied to that same string.
 */
#include "tools/near_match.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tools/tool_support.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::engine::detail {

namespace {

// Longer files get the plain not-found message without a search, because each pass may try the
// passage at nearly every line.
constexpr std::size_t kMaxFileLines = 50000;

struct Line {
  std::size_t start;  // byte of the text where it begins
  std::string text;   // without its LF
};

// A text that ends in LF gives one more, empty line: "a\n" yields "a" at byte 0 and "" at byte 2.
// An empty text yields one empty line, so the result always has an element.
std::vector<Line> lines_of(const std::string& text) {
  std::vector<Line> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? text.size() : nl;
    out.push_back({pos, text.substr(pos, end - pos)});
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string rtrim(const std::string& s) {
  std::size_t e = s.size();
  while (e > 0 && (blank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(0, e);
}

std::size_t indent_size(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

std::string trim(const std::string& s) { return rtrim(s).substr(indent_size(rtrim(s))); }

// Spaces of an indentation, a tab counting as one step.
std::size_t width(const std::string& indent) { return indent.size(); }

// The smallest non-zero indentation step of a set of lines, and whether tabs make it.
struct Style {
  bool tabs = false;
  std::size_t step = 0;
};

// Indentations of 4, 8 and 4 spaces give a step of 4. Unindented lines are skipped, so a step of 0
// means that no line was indented, which callers must test before dividing by it. A single tab
// anywhere makes the whole style tabs.
Style style_of(const std::vector<std::string>& indents) {
  Style s;
  for (const auto& i : indents) {
    if (i.empty()) continue;
    if (i.find('\t') != std::string::npos) s.tabs = true;
    const std::size_t w = width(i);
    if (s.step == 0 || w < s.step) s.step = w;
  }
  return s;
}

std::string describe(const std::string& indent) {
  if (indent.empty()) return "nenhum recuo";
  const auto tabs = static_cast<std::size_t>(std::count(indent.begin(), indent.end(), '\t'));
  if (tabs == indent.size())
    return std::to_string(tabs) + (tabs == 1 ? " tabulação" : " tabulações");
  if (tabs == 0) return std::to_string(indent.size()) + " espaços";
  return "tabulações e espaços";
}

std::string shown(const std::string& s) { return head(rtrim(s), 160); }

// Whether old line `o` fits file line `f`: `loose` ignores indentation; the
// first and last lines of the passage may be parts of their file lines.
bool fits(const std::string& f, const std::string& o, bool loose, bool first, bool last) {
  const std::string fo = loose ? trim(f) : rtrim(f);
  const std::string oo = loose ? trim(o) : rtrim(o);
  if (fo == oo) return true;
  // A blank passage line has to meet a blank file line; as an empty string it would otherwise
  // count as part of every line.
  if (oo.empty()) return false;
  if (first && last) return fo.find(oo) != std::string::npos;
  // A passage may begin or end mid-line. Its first line "{" fits the tail of "if (x) {", and its
  // last line "return" fits the start of "return 0;". Lines in between have to match whole.
  if (first) return fo.size() > oo.size() && fo.compare(fo.size() - oo.size(), oo.size(), oo) == 0;
  if (last) return fo.rfind(oo, 0) == 0 || (loose && trim(f).rfind(oo, 0) == 0);
  return false;
}

std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// How much of `o` the file line `f` shares, word for word.
double likeness(const std::string& f, const std::string& o) {
  const auto ow = words_of(o);
  if (ow.empty()) return trim(f).empty() ? 1.0 : 0.0;
  const auto fw = words_of(f);
  const std::multiset<std::string> in_file(fw.begin(), fw.end());
  std::size_t shared = 0;
  for (const auto& w : ow) shared += in_file.count(w) > 0 ? 1 : 0;
  // Dividing by the longer line penalises extra words on either side. "int a = 1;" against "int a
  // = 2;" shares three of four words and scores 0.75.
  return static_cast<double>(shared) / static_cast<double>(std::max(ow.size(), fw.size()));
}

}  // namespace

NearMatch find_near_match(const std::string& text, const std::string& old_raw,
                          const std::string& new_raw) {
  NearMatch m;
  // Has to be noted before the conversion below removes the evidence; it is only used to explain
  // the difference.
  const bool had_cr = old_raw.find('\r') != std::string::npos;
  const std::string old_text = text::crlf_to_lf(old_raw);
  const std::string new_text = text::crlf_to_lf(new_raw);
  const std::vector<Line> file = lines_of(text);
  std::vector<std::string> old;
  for (auto& l : lines_of(old_text)) old.push_back(l.text);
  // A final LF leaves an empty last element. Dropping it makes "a\nb\n" a passage of two lines, so
  // no blank third line is demanded of the file.
  const bool ends_in_newline = old.size() > 1 && old.back().empty();
  if (ends_in_newline) old.pop_back();
  if (old.empty() || file.size() > kMaxFileLines) {
    m.error = "o trecho não foi encontrado no arquivo";
    return m;
  }
  const std::size_t k = old.size();

  // The exact passage failed; first allowing for line ends and trailing
  // spaces, then for indentation too.
  std::vector<std::size_t> at;
  bool loose = false;
  // The looser pass runs only when the stricter one found nothing, so a fit with the right
  // indentation is not made ambiguous by others that differ in it. `loose` keeps the mode of the
  // last pass run.
  for (int pass = 0; pass < 2 && at.empty(); ++pass) {
    loose = pass == 1;
    for (std::size_t i = 0; i + k <= file.size(); ++i) {
      bool ok = true;
      for (std::size_t j = 0; j < k && ok; ++j) {
        ok = fits(file[i + j].text, old[j], loose, j == 0, j + 1 == k);
      }
      if (ok) at.push_back(i);
    }
  }

  if (at.size() == 1) {
    const std::size_t a = at.front();
    const std::size_t b = a + k - 1;
    m.found = true;
    m.matches = 1;
    m.first_line = a + 1;
    m.last_line = b + 1;
    // Where the passage starts and ends inside its first and last lines.
    const std::string& fa = file[a].text;
    const std::string oa = loose ? trim(old.front()) : rtrim(old.front());
    const bool whole_first = indent_size(old.front()) > 0 || trim(fa) == trim(old.front());
    const std::size_t in_first = whole_first ? 0 : fa.rfind(oa);
    m.begin = file[a].start + (in_first == std::string::npos ? 0 : in_first);
    const std::string& fb = file[b].text;
    const std::string ob = trim(old.back());
    // When the trimmed lines are equal the range runs to the end of the file line, taking its
    // trailing spaces along. Otherwise it stops right after the matched part and the rest of the
    // line stays.
    std::size_t in_last = fb.size();
    if (trim(fb) != ob) {
      const std::size_t p = fb.find(ob, k == 1 ? in_first : 0);
      if (p != std::string::npos) in_last = p + ob.size();
    }
    m.end = file[b].start + in_last;
    if (ends_in_newline && m.end < text.size()) ++m.end;

    // New lines in the file's indentation, mapped from the model's.
    std::vector<std::string> file_indents;
    std::vector<std::string> old_indents;
    std::map<std::string, std::string> mapped;
    // A set, so the same difference on many lines is reported once.
    std::set<std::string> kinds;
    if (had_cr) kinds.insert("quebras de linha (CRLF e não LF)");
    for (std::size_t j = 0; j < k; ++j) {
      const std::string& f = file[a + j].text;
      const std::string& o = old[j];
      const std::string fi = f.substr(0, indent_size(f));
      const std::string oi = o.substr(0, indent_size(o));
      file_indents.push_back(fi);
      old_indents.push_back(oi);
      // Blank lines say nothing about indentation, and a first line that starts mid-line has none
      // of its own to compare, so neither enters the mapping.
      if (!trim(o).empty() && (j > 0 || whole_first)) {
        // emplace keeps the first pairing when one sent indentation meets several in the file.
        mapped.emplace(oi, fi);
        if (fi != oi && loose) {
          kinds.insert("recuo de " + describe(oi) + " no trecho enviado e " + describe(fi) +
                       " no arquivo");
        }
      }
      // With a partial last line the file's text goes on past the passage, so the trailing spaces
      // of the two cannot be compared.
      const bool partial_last = j + 1 == k && trim(f) != trim(o);
      if (!partial_last && f.substr(rtrim(f).size()) != o.substr(rtrim(o).size())) {
        kinds.insert("espaços no fim das linhas");
      }
    }
    if (kinds.empty()) kinds.insert("espaços no fim das linhas");
    const Style fs = style_of(file_indents);
    const Style os = style_of(old_indents);
    std::string replacement;
    const auto new_lines = lines_of(new_text);
    for (std::size_t j = 0; j < new_lines.size(); ++j) {
      std::string l = new_lines[j].text;
      // A first line that starts mid-line is left alone, because the file's own indentation before
      // it is outside the replaced range.
      if (loose && !(j == 0 && !whole_first)) {
        const std::string ni = l.substr(0, indent_size(l));
        std::string fi;
        if (auto it = mapped.find(ni); it != mapped.end()) {
          fi = it->second;
        } else if (os.step > 0 && fs.step > 0) {
          // Indentations absent from the old passage are scaled by level. If the passage steps by
          // 2 and the file by 4, a new line with 6 spaces is at level 3 and gets 12 spaces, or 3
          // tabs in a tabbed file. The division rounds down.
          const std::size_t levels = width(ni) / os.step;
          fi = fs.tabs ? std::string(levels, '\t') : std::string(levels * fs.step, ' ');
        } else {
          fi = ni;
        }
        l = fi + l.substr(ni.size());
      }
      replacement += l;
      if (j + 1 < new_lines.size()) replacement += '\n';
    }
    m.replacement = std::move(replacement);
    for (const auto& d : kinds) m.differs += (m.differs.empty() ? "" : "; ") + d;
    return m;
  }

  if (at.size() > 1) {
    // `found` stays false here; the count and at most five starting lines tell the model how to
    // widen its passage.
    m.matches = at.size();
    std::string where;
    for (std::size_t i = 0; i < at.size() && i < 5; ++i) {
      where += (i ? ", " : "") + std::to_string(at[i] + 1);
    }
    m.error = "o trecho não foi encontrado exatamente, e ignorando espaços e recuo ele aparece " +
              std::to_string(at.size()) + " vezes (a partir das linhas " + where +
              "); inclua mais contexto para ser único";
    return m;
  }

  // Nothing fits: the closest lines, and the first of them that differs.
  std::size_t best = 0;
  double best_score = -1;
  // A file shorter than the passage still gets one round, at its first line, scored over the lines
  // it has. On equal scores the earliest position stays, since only a higher one replaces it.
  for (std::size_t i = 0; i + k <= file.size() || (i == 0 && file.size() < k); ++i) {
    double score = 0;
    for (std::size_t j = 0; j < k && i + j < file.size(); ++j)
      score += likeness(file[i + j].text, old[j]);
    if (score > best_score) {
      best_score = score;
      best = i;
    }
    if (i + k >= file.size()) break;
  }
  std::string error = "o trecho não foi encontrado no arquivo, nem ignorando espaços e recuo.";
  if (best_score > 0) {
    const std::size_t last = std::min(file.size(), best + k);
    error += " As linhas mais parecidas são " + std::to_string(best + 1) + " a " +
             std::to_string(last) + ":\n";
    for (std::size_t i = best; i < last; ++i) {
      error += std::to_string(i + 1) + ": " + shown(file[i].text) + "\n";
    }
    for (std::size_t j = 0; j < k && best + j < file.size(); ++j) {
      // Compared as loosely as the last search pass, so the line named is one that differs in more
      // than whitespace.
      if (fits(file[best + j].text, old[j], true, j == 0, j + 1 == k)) continue;
      error += "Difere na linha " + std::to_string(best + j + 1) + ": o arquivo tem «" +
               shown(trim(file[best + j].text)) + "» e o trecho enviado tem «" +
               shown(trim(old[j])) + "». Leia o arquivo de novo e copie o trecho exato.";
      break;
    }
  }
  m.error = error;
  return m;
}

}  // namespace zavo::engine::detail
