// OpenDocument text (.odt) and spreadsheets (.ods), from content.xml: the
// same text and tables as Word's and Excel's readers give. A spreadsheet's
// cells show the text the file itself shows (LibreOffice writes each cell's
// formatted value), with the formula beside it.

#include <algorithm>
#include <map>
#include <vector>

#include "formats.hpp"
#include "markdown_table.hpp"
#include "sheet_text.hpp"
#include "xml_reader.hpp"

namespace zavo::documents::detail {

namespace {

// `what` completes the error message with the kind of file that was expected.
std::string require_content(ZipPackage& package, const char* what) {
  auto content = package.read("content.xml");
  if (!content)
    throw DocumentError(std::string("o arquivo não é ") + what + " (falta content.xml)");
  return std::move(*content);
}

// List style name → whether each level (from 1) is bulleted.
using ListStyles = std::map<std::string, std::map<int, bool>>;

// Adds to `styles`, so it can be run over several parts; a later definition of the same name and
// level replaces the earlier one.
void read_list_styles(std::string_view xml, ListStyles& styles) {
  XmlReader x(xml);
  std::string name;
  while (x.next()) {
    if (x.is_start("list-style")) {
      name = x.attr("name");
    } else if (x.is_end("list-style")) {
      name.clear();
    } else if (!name.empty() &&
               (x.is_start("list-level-style-bullet") || x.is_start("list-level-style-number"))) {
      styles[name][std::atoi(x.attr("level").c_str())] = x.name() == "list-level-style-bullet";
    }
  }
}

class TextWalker {
 public:
  explicit TextWalker(const ListStyles& lists) : lists_(lists) {}

  // The body; its notes come apart, for after the page's footer.
  std::string walk(XmlReader& x) {
    while (x.next()) on_node(x);
    return body_;
  }
  // Complete only after walk has returned, since the notes are gathered on the way through the
  // body.
  [[nodiscard]] std::string notes() const {
    return notes_.empty() ? std::string() : "\nNotas de rodapé:\n" + notes_;
  }

 private:
  struct Table {
    std::vector<Row> rows;
    Row row;
  };
  // One open list; the stack's size is the nesting level, and `counter` is the number of its items
  // begun so far.
  struct List {
    std::string style;
    int counter = 0;
  };

  void on_node(XmlReader& x) {
    if (x.is_text()) {
      // Text outside paragraphs is just the white space between elements.
      if (depth_in_paragraph_ > 0) paragraph_ += x.text();
      return;
    }
    const std::string& n = x.name();
    if (x.is_start()) {
      if (n == "tracked-changes") {
        x.skip_element();  // the text of deletions, kept apart from the body
      } else if (n == "h" || n == "p") {
        // Paragraphs can nest, for instance through a text frame. Only the outermost one starts
        // and ends a line; the text of inner ones joins it.
        if (depth_in_paragraph_++ == 0) {
          paragraph_.clear();
          // A heading without a usable level counts as level 1.
          heading_ = n == "h" ? std::max(1, std::atoi(x.attr("outline-level").c_str())) : 0;
        }
      } else if (n == "s") {
        // OpenDocument writes a run of spaces as one element with a count, 1 if absent. The cap of
        // 100 keeps a huge count from swelling the text.
        const int count = x.has_attr("c") ? std::atoi(x.attr("c").c_str()) : 1;
        paragraph_.append(static_cast<std::size_t>(std::clamp(count, 1, 100)), ' ');
      } else if (n == "tab") {
        paragraph_ += '\t';
      } else if (n == "line-break") {
        paragraph_ += '\n';
      } else if (n == "note") {
        note(x);
      } else if (n == "list") {
        std::string style = x.attr("style-name");
        if (style.empty() && !lists_stack_.empty()) style = lists_stack_.back().style;
        lists_stack_.push_back({style, 0});
      } else if (n == "list-item" && !lists_stack_.empty()) {
        // The flag stays set until the item's first paragraph takes the bullet or number; its
        // later paragraphs find it cleared.
        ++lists_stack_.back().counter;
        item_start_ = true;
      } else if (n == "table") {
        tables_.emplace_back();
      } else if (n == "table-cell" || n == "covered-table-cell") {
        cell_.clear();
        in_cell_ = true;
      }
      return;
    }
    if (n == "h" || n == "p") {
      if (--depth_in_paragraph_ == 0) end_paragraph();
    } else if (n == "list" && !lists_stack_.empty()) {
      lists_stack_.pop_back();
    } else if ((n == "table-cell" || n == "covered-table-cell") && !tables_.empty()) {
      while (!cell_.empty() && cell_.back() == '\n') cell_.pop_back();
      // A cell covered by a merged neighbour is pushed too, which keeps the cells after it in
      // their columns.
      tables_.back().row.push_back(cell_);
      cell_.clear();
      in_cell_ = false;
    } else if (n == "table-row" && !tables_.empty()) {
      tables_.back().rows.push_back(std::move(tables_.back().row));
      tables_.back().row.clear();
    } else if (n == "table" && !tables_.empty()) {
      const std::string table = markdown_table(tables_.back().rows);
      tables_.pop_back();
      if (tables_.empty()) {
        body_ += "\n" + table + "\n";
      } else {
        cell_ += table;
      }
    }
  }

  // Consumes the note's nodes up to its own end tag, recognised by the depth at which it began.
  // The main loop thus never sees the note's paragraphs, which would otherwise flow into the
  // sentence that carries the mark.
  void note(XmlReader& x) {
    // "[^n]" where the note stands, its text at the end.
    const int depth = x.depth();
    std::string citation, body;
    bool in_citation = false, in_body = false;
    while (x.next()) {
      if (x.is_end("note") && x.depth() == depth) break;
      if (x.is_start("note-citation")) in_citation = true;
      if (x.is_end("note-citation")) in_citation = false;
      if (x.is_start("note-body")) in_body = true;
      if (x.is_end("note-body")) in_body = false;
      // Paragraphs of a note are joined by a space, so that each note stays on one line.
      if (in_body && x.is_end("p")) body += ' ';
      if (x.is_text()) (in_citation ? citation : in_body ? body : citation) += x.text();
    }
    while (!body.empty() && body.back() == ' ') body.pop_back();
    paragraph_ += "[^" + citation + "]";
    notes_ += "[^" + citation + "]: " + body + "\n";
  }

  // Writes the finished paragraph to the open cell or the body. The first paragraph of a list item
  // gets the mark, later ones only an indent, and a heading counts only outside lists and cells.
  void end_paragraph() {
    std::string text = paragraph_;
    paragraph_.clear();
    std::string& sink = in_cell_ ? cell_ : body_;
    if (text.find_first_not_of(" \t\n") == std::string::npos) {
      if (!in_cell_) body_ += "\n";
      return;
    }
    std::string line;
    if (!lists_stack_.empty() && item_start_) {
      item_start_ = false;
      const int level = static_cast<int>(lists_stack_.size());
      line.assign(static_cast<std::size_t>(level - 1) * 2, ' ');
      bool bullet = true;
      // A list style describes all its levels, so the outermost list's style is asked for the
      // current depth, counted from 1 as in the file. An unknown style or level gives a bullet.
      // The second item of a numbered list at depth 2 starts with "  2. ".
      if (auto s = lists_.find(lists_stack_.front().style); s != lists_.end()) {
        if (auto l = s->second.find(level); l != s->second.end()) bullet = l->second;
      }
      line += bullet ? "- " : std::to_string(lists_stack_.back().counter) + ". ";
    } else if (!lists_stack_.empty()) {
      // Two spaces per level put the text under that of a bulleted item, so Markdown reads it as
      // part of the item.
      line.assign(lists_stack_.size() * 2, ' ');
    } else if (heading_ > 0 && !in_cell_) {
      line = "\n" + std::string(static_cast<std::size_t>(std::min(heading_, 6)), '#') + " ";
    }
    sink += line + text + "\n";
    if (heading_ > 0 && !in_cell_) body_ += "\n";
  }

  const ListStyles& lists_;
  std::vector<List> lists_stack_;
  std::vector<Table> tables_;
  std::string body_, paragraph_, cell_, notes_;
  int depth_in_paragraph_ = 0;
  int heading_ = 0;
  bool in_cell_ = false;
  bool item_start_ = false;
};

// "of:=SUM([.B2:.B4])" → "SUM(B2:B4)".
std::string formula_text(std::string f) {
  // The prefix and the equals sign go first, then the brackets. A dot is dropped where it opens a
  // reference, after "[" or ":"; the dots in "1.5" and in "[Vendas.B2]" stay, the latter giving
  // "Vendas.B2".
  if (f.rfind("of:", 0) == 0) f = f.substr(3);
  if (!f.empty() && f[0] == '=') f = f.substr(1);
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '[' || f[i] == ']') continue;
    if (f[i] == '.' && (i == 0 || f[i - 1] == '[' || f[i - 1] == ':')) continue;
    out += f[i];
  }
  return out;
}

// The master pages' headers and footers, each distinct text once.
std::string page_marks(std::string_view styles, bool headers) {
  XmlReader x(styles);
  std::string out, current;
  std::vector<std::string> seen;
  int inside = 0;
  while (x.next()) {
    // The prefix also takes in variants such as "header-left" and "header-first", while names
    // containing "style" are formatting definitions and hold no text.
    const bool mark = x.name().rfind(headers ? "header" : "footer", 0) == 0 &&
                      x.name().find("style") == std::string::npos;
    if (x.is_start() && mark) {
      if (inside++ == 0) current.clear();
    } else if (x.is_end() && mark && inside > 0 && --inside == 0) {
      while (!current.empty() && current.back() == ' ') current.pop_back();
      if (!current.empty() && std::find(seen.begin(), seen.end(), current) == seen.end()) {
        seen.push_back(current);
        out += std::string("[") + (headers ? "Cabeçalho" : "Rodapé") + ": " + current + "]\n";
      }
    } else if (inside > 0 && x.is_end("p")) {
      // Paragraphs are separated by a space, so the whole mark fits on one line.
      current += ' ';
    } else if (inside > 0 && x.is_text()) {
      current += x.text();
    }
  }
  return out;
}

}  // namespace

std::string odt_text(std::string_view bytes, const Limits& limits) {
  ZipPackage package(bytes, limits);
  const std::string content = require_content(package, "um documento de texto OpenDocument");
  ListStyles lists;
  std::string header, footer;
  if (auto styles = package.read("styles.xml")) {
    read_list_styles(*styles, lists);
    header = page_marks(*styles, true);
    footer = page_marks(*styles, false);
  }
  // Read after styles.xml so that the document's own definitions win, and before the walk, which
  // looks the styles up as it meets each list.
  read_list_styles(content, lists);
  XmlReader x(content);
  TextWalker walker(lists);
  const std::string body = walker.walk(x);
  return tidy_text(header + body + "\n" + footer + walker.notes());
}

// Reads the sheets in one pass, from the selected sheet and row on, until the character limit is
// reached; `next` then tells where to resume. Cells gather into a row, rows into the current
// sheet's table, and close_sheet appends that table to the text.
Reading ods_read(std::string_view bytes, const Options& options) {
  ZipPackage package(bytes, options.limits);
  auto stream = package.open("content.xml");
  if (!stream) throw DocumentError("o arquivo não é uma planilha OpenDocument (falta content.xml)");
  XmlReader x(*stream);

  Reading reading;
  reading.kind = Kind::ods;
  const long first_row_wanted = std::max(options.from.row, 1);
  // With no sheet named, reading starts at the first; otherwise sheets are only counted until the
  // named one appears.
  bool started = options.from.sheet.empty();
  std::string sheet_name;
  std::vector<std::string> names;
  // Points into `table` while a sheet is being written and is null otherwise; rows that end while
  // it is null are counted but not kept.
  SheetText* current = nullptr;
  std::unique_ptr<SheetText> table;
  long row = 0, first_row = 1;
  std::vector<std::string> cells;
  std::string cell, formula;
  long row_repeat = 1, column_repeat = 1;
  int in_p = 0;
  bool full = false;
  // Clears `current`, so a second call does nothing. That lets it run at a sheet's end, when a row
  // no longer fits, and once more after the loop.
  auto close_sheet = [&] {
    if (!current) return;
    reading.text += "\n## Planilha \"" + sheet_name + "\"" +
                    (first_row > 1 ? " (da linha " + std::to_string(first_row) + ")" : "") +
                    "\n\n" + current->table();
    current = nullptr;
  };
  while (x.next()) {
    if (x.is_start("table") && x.depth() <= 3) {
      sheet_name = x.attr("name");
      names.push_back(sheet_name);
      if (!started && sheet_name == options.from.sheet) started = true;
      if (started && !full) {
        // Taken together, these three lines apply the wanted row to one sheet only: the named one,
        // or the first if none is named. With sheet "B" and row 40, "B" starts at 40 and the next
        // sheet at 1.
        first_row = names.size() == 1 || sheet_name == options.from.sheet ? first_row_wanted : 1;
        if (sheet_name != options.from.sheet) first_row = 1;
        if (options.from.sheet.empty() && names.size() == 1) first_row = first_row_wanted;
        const std::size_t used = reading.text.size();
        // With fewer than 200 characters left a new sheet is not begun: at a limit of 10000, 9900
        // used stops here. The first sheet written is always tried, so a small limit still yields
        // something.
        if (used + 200 > options.limits.max_chars && used > 0) {
          full = true;
          // Row 0 means the sheet's beginning, which the next call raises to 1. It also keeps the
          // loop running, so the remaining sheets are still counted.
          reading.next = row_at(sheet_name, 0);
        } else {
          // The sheet gets what remains of the limit: 4000 used of 10000 leaves 6000. The min
          // keeps the unsigned subtraction from wrapping.
          table = std::make_unique<SheetText>(options.limits.max_chars -
                                              std::min(used, options.limits.max_chars - 1));
          current = table.get();
        }
      }
      row = 0;
    } else if (x.is_end("table") && x.depth() <= 3) {
      close_sheet();
    } else if (x.is_start("table-row")) {
      // An absent count is read as 0 and raised to 1.
      row_repeat = std::clamp(std::atol(x.attr("number-rows-repeated").c_str()), 1L, 1048576L);
      cells.clear();
    } else if (x.is_end("table-row")) {
      // Repeated empty rows are the sheet's padding; repeated full ones are
      // rare and bounded.
      const bool empty =
          std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); });
      // An empty row passes once here and the rest of its repeats are added after the loop: from
      // row 10, five empty rows give 11, then 15.
      for (long i = 0; i < (empty ? 1 : std::min(row_repeat, 1000L)); ++i) {
        ++row;
        // A row that add refuses is not lost: it becomes the place where the next reading starts.
        if (current && row >= first_row && !empty && !current->add(row, cells)) {
          reading.next = row_at(sheet_name, static_cast<int>(row));
          close_sheet();
          full = true;
          break;
        }
      }
      if (empty) row += row_repeat - 1;
    } else if (x.is_start("table-cell") || x.is_start("covered-table-cell")) {
      column_repeat = std::clamp(std::atol(x.attr("number-columns-repeated").c_str()), 1L, 16384L);
      formula = x.attr("formula");
      cell.clear();
    } else if (x.is_end("table-cell") || x.is_end("covered-table-cell")) {
      std::string shown = cell;
      // The formula follows the shown value, as in "12 [=SUM(B2:B4)]".
      if (!formula.empty()) shown += " [=" + formula_text(formula) + "]";
      // Empty repeats up to 256 are written out to keep later cells in their columns; a longer run
      // shrinks to one blank. Filled cells repeat at most 256 times.
      const long times = shown.empty() ? column_repeat : std::min(column_repeat, 256L);
      if (shown.empty() && column_repeat > 256) {
        cells.emplace_back();  // padding to the sheet's last column
      } else {
        for (long i = 0; i < times; ++i) cells.push_back(shown);
      }
    } else if (x.is_start("p")) {
      // The first paragraph adds nothing; each later one in the same cell starts a new line.
      if (in_p++ > 0 || !cell.empty()) cell += '\n';
    } else if (x.is_end("p")) {
      --in_p;
    } else if (x.is_start("s")) {
      cell += ' ';
    } else if (x.is_text() && in_p > 0) {
      cell += x.text();
    }
    // Stops only when a row was refused; a resume point at a sheet's beginning has row 0 and lets
    // the count of sheets go on.
    if (full && reading.next && reading.next->row > 0) break;
  }
  close_sheet();
  if (names.empty()) throw DocumentError("a planilha não tem nenhuma aba legível");
  // Breaking out early needs a sheet already being written, so this is reached only after all
  // sheets were compared with the name.
  if (!started) {
    throw DocumentError("a planilha \"" + options.from.sheet + "\" não existe");
  }
  reading.units = static_cast<int>(names.size());
  if (reading.next) reading.next_hint = sheet_hint(*reading.next);
  return reading;
}

}  // namespace zavo::documents::detail
