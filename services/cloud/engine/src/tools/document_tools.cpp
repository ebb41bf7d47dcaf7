// Documents as the model asks for them by name: `doc_read` (a document's
// text, a part at a time) and `doc_compare` (two versions of a document or
// two sheets: the paragraphs, rows and cells that differ), both read where
// the files are, under the user's data protection.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "readers/document_readers.hpp"
#include "tools/registry.hpp"
#include "tools/text_files.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Lines compared at most from each side: the table of the comparison grows
// with their product.
constexpr std::size_t kMaxCompareLines = 3000;

// Reads one part of a document. The remaining arguments (page, sheet, row, offset) go to
// read_office untouched, so the schema in document_tools and that reader have to agree on their
// names.
ToolOutcome doc_read(ToolContext& ctx, const ToolCall& call) {
  const std::string path = ctx.confine(call.arguments, "path");
  // Other files are turned away with the name of the right tool, so the model can correct its call
  // without asking.
  if (!is_office_document(path)) {
    throw ToolError(
        ctx.scope.relative(path) +
        " não é um documento do Word, planilha, apresentação, RTF ou PDF; use file_read");
  }
  auto read = read_office(ctx, path, call.arguments);
  if (!read) {
    // A PDF whose scanned pages the vision model may read, or a document
    // that turned out to be of another kind: file_read knows both.
    throw ToolError(
        "o documento " + ctx.scope.relative(path) +
        " precisa ser lido com file_read (páginas escaneadas ou outro tipo de arquivo)");
  }
  read->verb_human = verb("doc_read", ctx.scope.relative(path));
  // read is an optional, so its content is not moved out by a plain return; the explicit move
  // spares a copy of the document's text.
  return std::move(*read);
}

// The whole text of a document, or of a text file, for comparing.
std::string whole_text(ToolContext& ctx, const std::string& path) {
  // Errors name the file by its path relative to the working folder, the form the model itself
  // uses.
  const std::string rel = ctx.scope.relative(path);
  if (is_office_document(path)) {
    std::optional<json> r;
    try {
      r = ctx.env.files.read_document(path, json{{"inteiro", true}});
    } catch (const std::exception& e) {
      // Host failures become ToolErrors here, with the file's name added: doc_compare reads two
      // files, and the bare message would not tell which one failed.
      throw ToolError("o arquivo " + rel + " não pôde ser lido: " + e.what());
    }
    if (!r) throw ToolError("arquivo não encontrado: " + rel);
    // When the reader says the file is no document after all, despite its name, control falls
    // through and it is read as plain text below.
    if (r->value("documento", false)) return r->value("texto", std::string());
  }
  std::string bytes = read_existing(ctx, path);
  auto file = as_text(bytes);
  if (!file) throw ToolError(not_text(rel, bytes.size()));
  return std::move(file->text);
}

// One line that counts for the comparison. Only text decides whether two lines match; section is
// carried along for the headings of the report, so a paragraph moved under another heading can
// still match.
struct Line {
  std::string text;
  std::string section;  // the heading or sheet above it
};

// Splits a text into its meaningful lines and notes the section each one stands in.
std::vector<Line> lines_of(const std::string& text) {
  std::vector<Line> out;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // A last line without a line break ends at the end of the text; pos then becomes size + 1 and
    // the loop stops.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    // Blank lines and a table's rule are layout, not content.
    if (line.empty() || line.rfind("| --- |", 0) == 0) continue;
    // A heading belongs to its own section, so a changed heading is reported under itself. The
    // copy must be taken before the line is moved from below.
    if (line[0] == '#') section = line;
    out.push_back({std::move(line), section});
  }
  return out;
}

// A sheet's row "| 12 | a | b |": its number and cells.
bool row_cells(const std::string& line, std::string* number, std::vector<std::string>* cells) {
  // Splits at the bars and accepts the line only when its first cell is a row number. For "| 12 |
  // a | b |" the parts are "12", "a" and "b"; the closing bar puts pos at the end, so no empty
  // cell follows.
  if (line.size() < 4 || line[0] != '|') return false;
  std::vector<std::string> parts;
  std::size_t pos = 1;
  while (pos < line.size()) {
    // A bar after a backslash is part of the cell, not its end. Looking at bar - 1 stays in range
    // because pos starts at 1.
    std::size_t bar = pos;
    while (bar < line.size() && !(line[bar] == '|' && line[bar - 1] != '\\')) ++bar;
    std::string cell = line.substr(pos, bar - pos);
    // Padding around a cell is cut; a cell of spaces alone becomes an empty one and keeps its
    // place, or the cells after it would slip to the wrong column.
    const auto first = cell.find_first_not_of(' ');
    cell = first == std::string::npos ? ""
                                      : cell.substr(first, cell.find_last_not_of(' ') - first + 1);
    parts.push_back(cell);
    pos = bar + 1;
  }
  // A table whose first column is not all digits, such as a header row, is no numbered row and is
  // compared as an ordinary line.
  if (parts.empty() || parts[0].empty() ||
      !std::all_of(parts[0].begin(), parts[0].end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *number = parts[0];
  // The row number is left out, so index 0 of cells is column A.
  cells->assign(parts.begin() + 1, parts.end());
  return true;
}

// Spreadsheet letters for a column counted from 0. The letters have no zero, hence the n - 1 at
// each step: 0 gives "A", 25 gives "Z", and 26 starts with n = 27, writes "A", goes on with n = 1
// and writes "A" again, giving "AA".
std::string column_name(std::size_t column) {
  std::string out;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return out;
}

// Changes of one replaced run: rows of the same number cell by cell, the
// rest as removed and added lines.
void describe_run(const std::vector<Line>& removed, const std::vector<Line>& added,
                  std::string& out) {
  // Marks the added rows already matched to a removed one, so that each is used once and the loop
  // at the end lists only the rest.
  std::vector<bool> paired(added.size(), false);
  for (const auto& r : removed) {
    std::string number;
    std::vector<std::string> old_cells;
    bool described = false;
    if (row_cells(r.text, &number, &old_cells)) {
      for (std::size_t j = 0; j < added.size() && !described; ++j) {
        std::string n2;
        std::vector<std::string> new_cells;
        // The first free row with the same number is taken, so of two added rows numbered 12 the
        // second stays unpaired and shows up as a "+" line.
        if (paired[j] || !row_cells(added[j].text, &n2, &new_cells) || n2 != number) continue;
        paired[j] = described = true;
        // The wider row sets the range and a missing cell counts as empty. Row 12 going from "a",
        // "b" to "a", "c", "d" gives two entries: B12 from "b" to "c", and C12 from empty to "d".
        const std::size_t width = std::max(old_cells.size(), new_cells.size());
        for (std::size_t c = 0; c < width; ++c) {
          const std::string before = c < old_cells.size() ? old_cells[c] : "";
          const std::string after = c < new_cells.size() ? new_cells[c] : "";
          if (before == after) continue;
          out += "~ " + column_name(c) + number + ": \"" + before + "\" → \"" + after + "\"\n";
        }
      }
    }
    // Covers both plain text and a numbered row that has no counterpart among the added ones.
    if (!described) out += "- " + r.text + "\n";
  }
  for (std::size_t j = 0; j < added.size(); ++j) {
    if (!paired[j]) out += "+ " + added[j].text + "\n";
  }
}

// Compares two files line by line: both become lists of lines, a longest common subsequence picks
// the lines that stay, and what lies between them is described run by run.
ToolOutcome doc_compare(ToolContext& ctx, const ToolCall& call) {
  const std::string first = ctx.confine(call.arguments, "path_a");
  const std::string second = ctx.confine(call.arguments, "path_b");
  auto a = lines_of(whole_text(ctx, first));
  auto b = lines_of(whole_text(ctx, second));
  std::string note;
  if (a.size() > kMaxCompareLines || b.size() > kMaxCompareLines) {
    note = "\n(Comparadas as primeiras " + std::to_string(kMaxCompareLines) +
           " linhas de cada arquivo; peça trechos com doc_read para o resto.)";
    // The min keeps a shorter side at its own length; a bare resize to the limit would pad it with
    // empty lines.
    a.resize(std::min(a.size(), kMaxCompareLines));
    b.resize(std::min(b.size(), kMaxCompareLines));
  }
  // Longest common subsequence of the lines, then the runs between matches.
  const std::size_t n = a.size(), m = b.size();
  // With at most 3000 lines a side the table has up to 3001 × 3001 cells of two bytes, about 18
  // MB. A length never exceeds 3000, which fits 16 bits; raising kMaxCompareLines means checking
  // both.
  std::vector<std::uint16_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return lcs[i * (m + 1) + j]; };
  // Filled from the end: at(i, j) is the length of the longest common subsequence of a from i on
  // and b from j on. The extra last row and column stay 0 and serve as the base.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = a[i].text == b[j].text ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                        : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::string out;
  std::size_t changes = 0;
  std::vector<Line> removed, added;
  std::string where;
  // Closes the current run of differences, if there is one, and writes it out. Called at each
  // match and once after the loop.
  auto flush = [&] {
    if (removed.empty() && added.empty()) return;
    ++changes;
    // This refers into removed or added, so where must take its copy before those vectors are
    // cleared.
    const std::string& section = !removed.empty() ? removed.front().section : added.front().section;
    if (!section.empty() && section != where) out += "\nEm " + section + ":\n";
    where = section;
    describe_run(removed, added, out);
    removed.clear();
    added.clear();
  };
  // Walks both lists forward by the table. For x, old, y against x, new, y it matches x, collects
  // new as added and old as removed, and at y writes both as one run.
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i].text == b[j].text) {
      flush();
      ++i;
      ++j;
    } else if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
      // On a tie the added line goes first. The order within a run does not show, because each
      // side is collected separately until the next match.
      added.push_back(b[j++]);
    } else {
      // Reached only while i < n: if b is used up the loop condition grants it, and if a is used
      // up the branch above was taken.
      removed.push_back(a[i++]);
    }
  }
  flush();
  const std::string ra = ctx.scope.relative(first), rb = ctx.scope.relative(second);
  ToolOutcome result;
  result.result = changes == 0 ? "Os dois arquivos têm o mesmo conteúdo (" + ra + " e " + rb + ")."
                               : "Diferenças de " + ra + " (−) para " + rb +
                                     " (+); \"~\" é uma "
                                     "célula alterada:\n" +
                                     head(out, kMaxReadChars);
  // The note goes on after head has cut the list, so it survives a long result, and it also
  // qualifies a verdict of equal content when only the first lines were compared.
  result.result += note;
  result.verb_human = verb("doc_compare", ra + " × " + rb);
  result.event_detail = {{"path_a", first}, {"path_b", second}, {"trechos", changes}};
  return result;
}

}  // namespace

std::vector<Tool> document_tools() {
  return {
      {.spec =
           {"doc_read",
            "Lê um documento (Word, OpenDocument, planilha, apresentação, RTF ou PDF) como "
            "texto: títulos, listas e tabelas em Markdown, cada aba da planilha com as "
            "referências das células. Documentos longos vêm em partes; a resposta diz como "
            "ler a seguinte.",
            schema({{"path", str("Documento, relativo à pasta de trabalho")},
                    {"pagina",
                     {{"type", "integer"},
                      {"description", "PDF ou apresentação: primeira página ou slide"}}},
                    {"planilha", str("Planilha: nome da aba")},
                    {"linha", {{"type", "integer"}, {"description", "Planilha: primeira linha"}}},
                    {"offset", {{"type", "integer"}, {"description", "Texto: caractere inicial"}}}},
                   {"path"})},
       .label = "lendo documento",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = doc_read},
      {.spec = {"doc_compare",
                "Compara duas versões de um documento ou duas planilhas (ou arquivos de texto): "
                "os parágrafos e as linhas que mudaram e, nas planilhas, cada célula alterada "
                "com a sua referência.",
                schema({{"path_a", str("Primeira versão (a anterior)")},
                        {"path_b", str("Segunda versão (a nova)")}},
                       {"path_a", "path_b"})},
       .label = "comparando documentos",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = doc_compare},
  };
}

}  // namespace zavo::engine::detail
