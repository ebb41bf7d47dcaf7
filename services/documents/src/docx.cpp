// Word (.docx): the body in order — headings as Markdown headings, numbered
// and bulleted lists, tables as Markdown tables, tracked changes marked —
// then the headers, footers, footnotes and endnotes, each marked.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "formats.hpp"
#include "markdown_table.hpp"
#include "xml_reader.hpp"

namespace zavo::documents::detail {

namespace {

// A level of 0 also stands for an entry that read_styles created but found no heading for, so a
// lookup has to test the level and not just that the style is there.
struct Style {
  int heading = 0;  // 1…9, or 0 for body text
};

// Heading levels of the styles: by the style's name ("heading 2", "Title"),
// which Word keeps in English whatever the interface language, or by its
// outline level.
std::map<std::string, Style> read_styles(ZipPackage& package) {
  std::map<std::string, Style> styles;
  auto part = package.read("word/styles.xml");
  // Without a styles part the map is empty and only a paragraph's own outline level can still make
  // a heading.
  if (!part) return styles;
  XmlReader x(*part);
  std::string id;
  while (x.next()) {
    if (x.is_start("style")) {
      id = x.attr("styleId");
    } else if (x.is_start("name") && !id.empty()) {
      std::string name = x.attr("val");
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (name == "title") styles[id].heading = 1;
      // The size test admits one digit only: "heading 2" has nine characters and its last, at
      // index 8, gives level 2, while "heading 10" is passed over.
      if (name.rfind("heading ", 0) == 0 && name.size() == 9 && std::isdigit(name[8])) {
        styles[id].heading = name[8] - '0';
      }
    } else if (x.is_start("outlineLvl") && !id.empty() && styles[id].heading == 0) {
      const std::string level = x.attr("val");
      if (level.size() == 1 && level[0] >= '0' && level[0] <= '8') {
        styles[id].heading = level[0] - '0' + 1;
      }
    } else if (x.is_end("style")) {
      id.clear();
    }
  }
  return styles;
}

// Whether each list level is bulleted: numId → abstractNumId → level → format.
class Numbering {
 public:
  // One pass fills both maps. An abstractNum holds the formats of its levels, and a num only
  // points to one of them, so the two ids are tracked apart and cleared at their end tags. A lvl
  // met outside an abstractNum is ignored, because `abstract` is empty by then.
  explicit Numbering(ZipPackage& package) {
    auto part = package.read("word/numbering.xml");
    if (!part) return;
    XmlReader x(*part);
    std::string abstract, num;
    int level = -1;
    while (x.next()) {
      if (x.is_start("abstractNum")) {
        abstract = x.attr("abstractNumId");
      } else if (x.is_start("lvl") && !abstract.empty()) {
        level = std::atoi(x.attr("ilvl").c_str());
      } else if (x.is_start("numFmt") && !abstract.empty() && level >= 0) {
        // The format belongs to the lvl opened last; the test for level >= 0 keeps out a numFmt
        // that comes before the first one.
        bullets_[abstract][level] = x.attr("val") == "bullet";
      } else if (x.is_end("abstractNum")) {
        abstract.clear();
        level = -1;
      } else if (x.is_start("num")) {
        num = x.attr("numId");
      } else if (x.is_start("abstractNumId") && !num.empty()) {
        abstract_of_[num] = x.attr("val");
      } else if (x.is_end("num")) {
        num.clear();
      }
    }
  }

  // Follows num to abstract to level. Where a link is absent the answer is true, so an unknown
  // list gets a neutral "- " and no made-up number.
  [[nodiscard]] bool bulleted(const std::string& num, int level) const {
    auto a = abstract_of_.find(num);
    if (a == abstract_of_.end()) return true;
    auto levels = bullets_.find(a->second);
    if (levels == bullets_.end()) return true;
    auto l = levels->second.find(level);
    return l == levels->second.end() || l->second;
  }

 private:
  std::map<std::string, std::string> abstract_of_;
  std::map<std::string, std::map<int, bool>> bullets_;
};

// Walks one part of the document (body, header, footer, notes) and writes
// its text.
class Walker {
 public:
  // Keeps references to both arguments, and copies of a Walker share them, so the styles and the
  // numbering must outlive every copy.
  Walker(const std::map<std::string, Style>& styles, const Numbering& numbering)
      : styles_(styles), numbering_(numbering) {}

  // The text of the part; with `notes`, each footnote/endnote separately as
  // "[^id]: text".
  std::string walk(XmlReader& x, bool notes) {
    std::string out;
    std::string note_id;
    bool skip_note = false;
    while (x.next()) {
      if (notes && (x.is_start("footnote") || x.is_start("endnote"))) {
        const std::string type = x.attr("type");
        // Word stores the separator lines above the notes as notes with a type of their own; these
        // are not text of the document.
        skip_note = !type.empty() && type != "normal";
        note_id = x.attr("id");
        body_.clear();
        continue;
      }
      if (notes && (x.is_end("footnote") || x.is_end("endnote"))) {
        std::string text = tidy_text(body_);
        if (!skip_note && !text.empty()) {
          while (!text.empty() && text.back() == '\n') text.pop_back();
          out += "[^" + note_id + "]: " + text + "\n";
        }
        body_.clear();
        continue;
      }
      on_node(x);
    }
    return notes ? out : body_;
  }

 private:
  // An open table. Text gathers in `cell`, moves to `row` at the cell's end and to `rows` at the
  // row's end. Nested tables are kept as a stack, the innermost last.
  struct Table {
    std::vector<Row> rows;
    Row row;
    std::string cell;
  };

  // The innermost open cell, or the body outside tables. Take the reference anew after tables_ is
  // pushed or popped, as either can leave it dangling.
  std::string& sink() { return tables_.empty() ? body_ : tables_.back().cell; }

  void on_node(XmlReader& x) {
    if (x.is_text()) {
      if (in_text_) paragraph_ += x.text();
      return;
    }
    const std::string& n = x.name();
    if (x.is_start()) {
      // The paragraph's properties come after this tag and are used only when it ends, so what the
      // previous paragraph left must be cleared here.
      if (n == "p") {
        paragraph_.clear();
        style_.clear();
        num_id_.clear();
        level_ = 0;
        outline_ = 0;
      } else if (n == "pStyle") {
        style_ = x.attr("val");
      } else if (n == "numId") {
        num_id_ = x.attr("val");
      } else if (n == "ilvl") {
        // The range 0 to 8 matches the nine counters kept per list, and end_paragraph indexes them
        // with this value unchecked.
        level_ = std::clamp(std::atoi(x.attr("val").c_str()), 0, 8);
      } else if (n == "outlineLvl") {
        outline_ = std::clamp(std::atoi(x.attr("val").c_str()), 0, 8) + 1;
      } else if (n == "t" || n == "delText") {
        // Deleted runs hold their text in delText; reading it as well keeps a deletion visible
        // inside its "[excluído: …]" mark.
        in_text_ = true;
      } else if (n == "tab") {
        // The same element name defines tab stops in the paragraph's properties; only inside a run
        // is it a tab character.
        if (in_run_) paragraph_ += '\t';
      } else if (n == "br" || n == "cr") {
        if (in_run_) paragraph_ += '\n';
      } else if (n == "noBreakHyphen") {
        paragraph_ += '-';
      } else if (n == "r") {
        in_run_ = true;
      } else if (n == "ins") {
        paragraph_ += "[inserido: ";
      } else if (n == "del") {
        paragraph_ += "[excluído: ";
      } else if (n == "footnoteReference" || n == "endnoteReference") {
        // Uses the id under which walk lists the note, so the mark and the note's text can be
        // matched.
        paragraph_ += "[^" + x.attr("id") + "]";
      } else if (n == "tbl") {
        tables_.emplace_back();
      } else if (n == "tc" && !tables_.empty()) {
        tables_.back().cell.clear();
      } else if (n == "instrText" || n == "Fallback") {
        // Field instructions ("PAGE", "TOC \o") are no text of the document;
        // a drawing's fallback repeats the text of its first choice.
        x.skip_element();
      }
      return;
    }
    // Ends.
    if (n == "t" || n == "delText") {
      in_text_ = false;
    } else if (n == "r") {
      in_run_ = false;
    } else if (n == "ins" || n == "del") {
      paragraph_ += "]";
    } else if (n == "p") {
      end_paragraph();
    } else if (n == "tc" && !tables_.empty()) {
      // Each paragraph in a cell ends in a line break, and one left at the end would show as
      // "<br>": "a\nb\n" has to become "a<br>b".
      std::string cell = tables_.back().cell;
      while (!cell.empty() && cell.back() == '\n') cell.pop_back();
      tables_.back().row.push_back(cell);
    } else if (n == "tr" && !tables_.empty()) {
      // A moved-from row has no guaranteed content, so it is cleared before the next row uses it.
      tables_.back().rows.push_back(std::move(tables_.back().row));
      tables_.back().row.clear();
    } else if (n == "tbl" && !tables_.empty()) {
      // Rendered before the pop, which destroys the rows. After the pop, sink() is the enclosing
      // cell, whose own rendering later escapes this table's bars and turns its line ends into
      // "<br>".
      const std::string table = markdown_table(tables_.back().rows);
      tables_.pop_back();
      if (tables_.empty()) {
        body_ += "\n" + table + "\n";
      } else {
        // A table inside a cell stays in that cell, its rows as lines.
        sink() += table;
      }
    }
  }

  // Writes the gathered paragraph to the body or the open cell. List membership is tested before
  // heading, so a numbered heading comes out as a list item.
  void end_paragraph() {
    std::string text = paragraph_;
    paragraph_.clear();
    // Empty paragraphs are spacing.
    if (text.find_first_not_of(" \t\n") == std::string::npos) {
      if (tables_.empty()) body_ += "\n";
      return;
    }
    int heading = outline_;
    // The style's heading level replaces the paragraph's own outline level, which counts only when
    // the style gives none.
    if (auto s = styles_.find(style_); s != styles_.end() && s->second.heading > 0) {
      heading = s->second.heading;
    }
    std::string line;
    // Word uses numId 0 to switch off numbering that a paragraph would otherwise have.
    if (!num_id_.empty() && num_id_ != "0") {
      line.assign(static_cast<std::size_t>(level_) * 2, ' ');
      if (numbering_.bulleted(num_id_, level_)) {
        line += "- ";
      } else {
        // Counters run per list, so a list goes on counting after other text between its items.
        // Raising one level zeroes the deeper ones: items at levels 0, 1, 1, 0, 1 are numbered 1,
        // 1, 2, 2, 1.
        auto& counter = counters_[num_id_];
        counter.resize(9, 0);
        ++counter[static_cast<std::size_t>(level_)];
        std::fill(counter.begin() + level_ + 1, counter.end(), 0);
        line += std::to_string(counter[static_cast<std::size_t>(level_)]) + ". ";
      }
      line += text;
    } else if (heading > 0 && tables_.empty()) {
      // Markdown has six heading levels, so 7 to 9 are written as 6. Inside a table a heading
      // stays plain text.
      line = std::string(static_cast<std::size_t>(std::min(heading, 6)), '#') + " " + text;
      body_ += "\n";
    } else {
      line = text;
    }
    if (tables_.empty()) {
      body_ += line + "\n";
      if (heading > 0) body_ += "\n";
    } else {
      sink() += line + "\n";
    }
  }

  const std::map<std::string, Style>& styles_;
  const Numbering& numbering_;
  std::map<std::string, std::vector<int>> counters_;
  std::vector<Table> tables_;
  std::string body_;
  std::string paragraph_;
  std::string style_;
  std::string num_id_;
  int level_ = 0;
  int outline_ = 0;
  bool in_text_ = false;
  bool in_run_ = false;
};

// Sorted as strings, so the order is stable but not numeric: "header10.xml" comes before
// "header2.xml".
std::vector<std::string> parts_named(const ZipPackage& package, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& name : package.names()) {
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".xml") {
      out.push_back(name);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Headers or footers, each distinct text once.
std::string marked_parts(ZipPackage& package, const Walker& proto, std::string_view prefix,
                         const std::string& label) {
  std::string out;
  std::set<std::string> seen;
  for (const auto& name : parts_named(package, prefix)) {
    auto part = package.read(name);
    if (!part) continue;
    XmlReader x(*part);
    // Each part gets a fresh copy of the unused walker, so no text, list counter or open table
    // passes from one part to the next.
    Walker w = proto;
    std::string text = tidy_text(w.walk(x, false));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // insert reports false for a text already written, such as one header repeated for several
    // sections. The comparison is made on the tidied text.
    if (text.empty() || !seen.insert(text).second) continue;
    out += "[" + label + ": " + text + "]\n";
  }
  return out;
}

}  // namespace

std::string docx_text(std::string_view bytes, const Limits& limits) {
  ZipPackage package(bytes, limits);
  auto document = package.open("word/document.xml");
  if (!document)
    throw DocumentError("o arquivo não é um documento do Word (falta word/document.xml)");
  const auto styles = read_styles(package);
  const Numbering numbering(package);
  // Never walked itself; it serves as the empty state that every part's walker is copied from.
  const Walker proto(styles, numbering);

  std::string out = marked_parts(package, proto, "word/header", "Cabeçalho");
  {
    XmlReader x(*document);
    Walker w = proto;
    out += w.walk(x, false);
  }
  out += "\n" + marked_parts(package, proto, "word/footer", "Rodapé");
  for (const char* notes : {"word/footnotes.xml", "word/endnotes.xml"}) {
    auto part = package.read(notes);
    if (!part) continue;
    XmlReader x(*part);
    Walker w = proto;
    const std::string text = w.walk(x, true);
    if (!text.empty()) {
      // "word/" takes five characters, so index 5 is the first letter of the part's name: 'f' for
      // footnotes, 'e' for endnotes.
      out +=
          std::string("\n") + (notes[5] == 'f' ? "Notas de rodapé:\n" : "Notas de fim:\n") + text;
    }
  }
  // Paragraphs, headings and tables add blank lines freely; this last pass reduces them to one.
  return tidy_text(out);
}

}  // namespace zavo::documents::detail
