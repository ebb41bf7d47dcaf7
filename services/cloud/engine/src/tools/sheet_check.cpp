/*
 * Finds inconsistencies in a table and tells them as rows or as text. check_table profiles the
 * columns first, because a column's kind decides which checks run on it, then settles the key and
 * lets the checks append to one shared list, sorted at the end by row and column. check_rows and
 * check_text only format that report, so they must be given the table it was made from. Findings
 * carry the row's own number, not its index in the table.
 */
#include "tools/sheet_check.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace zavo::engine::detail {

namespace {

// Brazilian states: "SP" and "São Paulo" in one column are one category.
const std::map<std::string, std::string>& states() {
  // Codes and names are in lower case without accents, because they are compared with folded
  // cells. An entry written otherwise would not be found.
  static const std::map<std::string, std::string> kStates = {{"ac", "acre"},
                                                             {"al", "alagoas"},
                                                             {"ap", "amapa"},
                                                             {"am", "amazonas"},
                                                             {"ba", "bahia"},
                                                             {"ce", "ceara"},
                                                             {"df", "distrito federal"},
                                                             {"es", "espirito santo"},
                                                             {"go", "goias"},
                                                             {"ma", "maranhao"},
                                                             {"mt", "mato grosso"},
                                                             {"ms", "mato grosso do sul"},
                                                             {"mg", "minas gerais"},
                                                             {"pa", "para"},
                                                             {"pb", "paraiba"},
                                                             {"pr", "parana"},
                                                             {"pe", "pernambuco"},
                                                             {"pi", "piaui"},
                                                             {"rj", "rio de janeiro"},
                                                             {"rn", "rio grande do norte"},
                                                             {"rs", "rio grande do sul"},
                                                             {"ro", "rondonia"},
                                                             {"rr", "roraima"},
                                                             {"sc", "santa catarina"},
                                                             {"sp", "sao paulo"},
                                                             {"se", "sergipe"},
                                                             {"to", "tocantins"}};
  return kStates;
}

// Counts different values by their trimmed text, so a difference in case makes two. Blanks count
// neither as filled nor as a value.
std::size_t distinct_filled(const Table& t, std::size_t column, std::size_t* filled) {
  std::set<std::string> seen;
  *filled = 0;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string v = trimmed(t.cell(r, column));
    if (v.empty()) continue;
    ++*filled;
    seen.insert(v);
  }
  return seen.size();
}

// The first column with a key-like name wins whatever its values, so repeats in it still come out
// as findings.
std::optional<std::size_t> guess_key(const Table& t) {
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    if (named_like_key(t.columns[c])) return c;
  }
  // Otherwise the first column, when nine in ten of its values are distinct:
  // a key stands in front.
  if (!t.columns.empty()) {
    std::size_t filled = 0;
    const std::size_t distinct = distinct_filled(t, 0, &filled);
    // Whole-number form of the nine in ten: 9 distinct of 10 passes (90 >= 90), 8 does not. With
    // only 3 filled, all 3 must differ, since 20 < 27. The slack lets a column with a few repeats
    // still be the key, so check_key can report them.
    if (filled >= 3 && distinct * 10 >= filled * 9) return 0;
  }
  return std::nullopt;
}

// Gives at most five row numbers, then an ellipsis if there are more.
std::string rows_text(const std::vector<long>& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size() && i < 5; ++i)
    out += (out.empty() ? "" : ", ") + std::to_string(rows[i]);
  if (rows.size() > 5) out += "…";
  return out;
}

// Reports two things: cells that are not numbers, then values far from the rest. Blanks are left
// to check_blanks.
void check_numbers(const Table& t, std::size_t c, const ColumnProfile& p,
                   std::vector<Finding>& out) {
  std::vector<std::pair<double, std::size_t>> values;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string& cell = t.cell(r, c);
    if (trimmed(cell).empty()) continue;
    // Read with the decimal mark found for the whole column, so a cell is not interpreted on its
    // own.
    if (auto v = parse_number(cell, p.mark)) {
      // The row index travels with the value, since the sorting below works on a copy and the
      // finding needs the cell again.
      values.emplace_back(*v, r);
    } else {
      out.push_back({Issue::text_in_numbers, t.rows[r].number, c, trimmed(cell),
                     "a coluna é de números e esta célula não é um número"});
    }
  }
  // Modified z-score on the median and the median absolute deviation: a few
  // wild values do not hide each other as they would with the mean.
  if (values.size() < 8) return;
  // Below eight numbers the function has already returned, keeping its text findings but judging
  // no outliers; the medians below are therefore never taken of an empty list.
  std::vector<double> sorted;
  sorted.reserve(values.size());
  for (const auto& [v, r] : values) sorted.push_back(v);
  std::sort(sorted.begin(), sorted.end());
  // Takes its list by value and sorts the copy. An even count averages the middle two: 1, 2, 3, 10
  // gives 2.5.
  auto median_of = [](std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    const std::size_t n = xs.size();
    return n % 2 == 1 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
  };
  const double median = median_of(sorted);
  std::vector<double> deviations;
  deviations.reserve(sorted.size());
  // Distances from the median are no longer in order even though the values were, so median_of has
  // to sort them again.
  for (const double v : sorted) deviations.push_back(std::fabs(v - median));
  const double mad = median_of(deviations);
  // Happens when more than half of the values equal the median. The score would divide by zero, so
  // no outlier is reported.
  if (mad <= 0) return;
  for (const auto& [v, r] : values) {
    // With median 100 and deviation 5, the value 130 scores 0.6745 * 30 / 5 = 4.05 and is
    // reported; 125 scores 3.37 and is not. The sign tells above from below.
    const double z = 0.6745 * (v - median) / mad;
    if (std::fabs(z) > 3.5) {
      out.push_back({Issue::outlier, t.rows[r].number, c, trimmed(t.cell(r, c)),
                     std::string(z > 0 ? "muito acima" : "muito abaixo") + " dos demais (mediana " +
                         number_text(median) + ")"});
    }
  }
}

// Gives a cell at most one finding: not a date, a day that does not exist, or a real date in
// another format than the column's.
void check_dates(const Table& t, std::size_t c, const ColumnProfile& p, std::vector<Finding>& out) {
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string v = trimmed(t.cell(r, c));
    if (v.empty()) continue;
    const long row = t.rows[r].number;
    const auto d = read_date(v);
    // Two levels of failure: no result means the text is not shaped like a date, while a result
    // without `date` has the shape but names an impossible day.
    if (!d) {
      out.push_back({Issue::invalid_date, row, c, v, "a coluna é de datas e isto não é uma data"});
    } else if (!d->date) {
      std::string detail = "esse dia não existe";
      // 03/15/2024: month and day the other way round.
      if (d->format.rfind("dd", 0) == 0) {
        // Puts characters 3 to 5 before 0 to 2: "03/15/2024" becomes "15/03/2024". The hint is
        // added only if that is a real date.
        const auto swapped = read_date(v.substr(3, 3) + v.substr(0, 3) + v.substr(6));
        if (swapped && swapped->date) detail += " (mês e dia trocados, à americana?)";
      }
      out.push_back({Issue::invalid_date, row, c, v, detail});
    } else if (!p.date_format.empty() && d->format != p.date_format) {
      // Reached only when the column has a usual format; without one there is nothing to differ
      // from.
      out.push_back({Issue::date_format, row, c, v,
                     "formato " + d->format + "; a coluna usa " + p.date_format});
    }
  }
}

void check_blanks(const Table& t, std::size_t c, const ColumnProfile& p,
                  std::vector<Finding>& out) {
  const std::size_t rows = t.rows.size();
  // Blanks are worth reporting only in a column that is nearly full. Of 10 rows, 8 filled passes
  // (80 < 80 is false) and 7 does not, so a sparsely filled column is not flagged cell by cell.
  if (rows < 5 || p.filled == rows || p.filled * 10 < rows * 8) return;
  for (std::size_t r = 0; r < rows; ++r) {
    if (!trimmed(t.cell(r, c)).empty()) continue;
    out.push_back({Issue::blank, t.rows[r].number, c, "",
                   "vazia numa coluna com " + std::to_string(p.filled) + " de " +
                       std::to_string(rows) + " células preenchidas"});
  }
}

// First gathers the rows of each value, then goes through the table again to report the repeats.
// Values are compared trimmed but not folded, so case and accents make different keys.
void check_key(const Table& t, std::size_t c, std::vector<Finding>& out) {
  std::map<std::string, std::vector<long>> rows_of;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string v = trimmed(t.cell(r, c));
    if (!v.empty()) rows_of[v].push_back(t.rows[r].number);
  }
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string v = trimmed(t.cell(r, c));
    if (v.empty()) continue;
    const auto& rows = rows_of[v];
    // Rows were gathered from the top, so front() is the first appearance, which is not reported
    // itself. A value in rows 2, 5 and 9 gives findings for 5 and 9, both pointing to 2.
    if (rows.size() < 2 || rows.front() == t.rows[r].number) continue;
    out.push_back({Issue::duplicate_key, t.rows[r].number, c, v,
                   "o mesmo valor está na linha " + std::to_string(rows.front())});
  }
}

// Groups cells that mean the same and reports the less used spellings in each group.
void check_spelling(const Table& t, std::size_t c, std::vector<Finding>& out) {
  std::set<std::string> present;
  // Must be complete before category() is called, which asks whether a state's full name occurs
  // anywhere in the column.
  for (std::size_t r = 0; r < t.rows.size(); ++r) present.insert(folded(t.cell(r, c)));
  auto category = [&](const std::string& cell) {
    std::string f = folded(cell);
    auto it = states().find(f);
    // A state code joins the full name only if that name is in the column: "SP" goes under "sao
    // paulo" when São Paulo appears, otherwise it stays "sp". This keeps a short code that means
    // something else from being renamed.
    if (it != states().end() && present.count(it->second) > 0) return it->second;
    return f;
  };
  // For each category, its spellings with their rows, in order of appearance.
  std::map<std::string, std::vector<std::pair<std::string, std::vector<long>>>> groups;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string& cell = t.cell(r, c);
    if (trimmed(cell).empty()) continue;
    auto& spellings = groups[category(cell)];
    // Spellings are compared as the raw cell text, so even a stray space can make a second
    // spelling.
    auto it = std::find_if(spellings.begin(), spellings.end(),
                           [&](const auto& s) { return s.first == cell; });
    if (it == spellings.end()) {
      spellings.push_back({cell, {}});
      // push_back may move the elements, so the iterator has to be taken again.
      it = std::prev(spellings.end());
    }
    it->second.push_back(t.rows[r].number);
  }
  for (const auto& [name, spellings] : groups) {
    if (spellings.size() < 2) continue;
    // The most used spelling is the one the others should follow.
    const auto usual = std::max_element(
        spellings.begin(), spellings.end(),
        [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    for (const auto& s : spellings) {
      // Compares addresses, not texts: both refer to elements of the same vector, so exactly one
      // is passed over.
      if (&s == &*usual) continue;
      for (const long row : s.second) {
        out.push_back(
            {Issue::spelling, row, c, s.first,
             "mesmo valor que “" + usual->first + "” (linhas " + rows_text(usual->second) + ")"});
      }
    }
  }
}

// Keeps a value within its cell of the Markdown table in check_text: a bare '|' would open another
// column and a newline would end the row.
std::string cell_of(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    if (ch == '|') {
      out += "\\|";
    } else if (ch == '\n') {
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

// An Issue without a case here falls to the last return and is named as a spelling difference, so
// a new one needs its own case.
std::string issue_name(Issue issue) {
  switch (issue) {
    case Issue::text_in_numbers:
      return "texto em coluna numérica";
    case Issue::invalid_date:
      return "data inválida";
    case Issue::date_format:
      return "formato de data diferente";
    case Issue::blank:
      return "célula vazia";
    case Issue::duplicate_key:
      return "chave repetida";
    case Issue::outlier:
      return "valor atípico";
    case Issue::spelling:
      break;
  }
  return "grafia diferente";
}

// A key given by the caller is taken as it is; guessing happens only without one.
CheckReport check_table(const Table& table, std::optional<std::size_t> key) {
  CheckReport report;
  report.columns = profile_columns(table);
  report.key = key ? key : guess_key(table);
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    // Profiles are matched to columns by index, here and in check_text.
    const ColumnProfile& p = report.columns[c];
    if (p.kind == ColumnKind::number) check_numbers(table, c, p, report.findings);
    if (p.kind == ColumnKind::date) check_dates(table, c, p, report.findings);
    if (p.kind != ColumnKind::empty) check_blanks(table, c, p, report.findings);
    // False for all columns when there is no key. The key column skips the spelling check, but
    // still gets those for its kind and for blanks.
    if (report.key == c) {
      check_key(table, c, report.findings);
    } else if (p.kind == ColumnKind::text) {
      check_spelling(table, c, report.findings);
    }
  }
  // Stable, so findings on the same cell keep the order in which the checks added them.
  std::stable_sort(report.findings.begin(), report.findings.end(),
                   [](const Finding& a, const Finding& b) {
                     return a.row != b.row ? a.row < b.row : a.column < b.column;
                   });
  return report;
}

// The full list with a heading row, without the limit or the escaping that check_text applies.
std::vector<std::vector<std::string>> check_rows(const Table& table, const CheckReport& report) {
  std::vector<std::vector<std::string>> rows = {
      {"Linha", "Coluna", "Inconsistência", "Valor", "Detalhe"}};
  for (const auto& f : report.findings) {
    rows.push_back({std::to_string(f.row), table.column_label(f.column), issue_name(f.issue),
                    f.value, f.detail});
  }
  return rows;
}

// Describes the columns, then counts the findings by kind, then lists up to max_findings of them
// in a table.
std::string check_text(const Table& table, const CheckReport& report, std::size_t max_findings) {
  std::string out = "Planilha \"" + table.sheet + "\": " + std::to_string(table.rows.size()) +
                    " linhas de dados (a linha 1 é o cabeçalho), " +
                    std::to_string(table.columns.size()) + " colunas.\nColunas:";
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const ColumnProfile& p = report.columns[c];
    out += "\n- " + table.column_label(c) + ": " + kind_name(p.kind);
    if (p.kind == ColumnKind::date && !p.date_format.empty()) out += " (" + p.date_format + ")";
    if (p.kind == ColumnKind::number)
      out += p.mark == DecimalMark::comma ? " (vírgula decimal)" : " (ponto decimal)";
    out += ", " + std::to_string(p.filled) + " preenchidas";
  }
  if (report.key) out += "\nChave (valores que não se repetem): " + table.column_label(*report.key);
  if (report.findings.empty()) return out + "\n\nNenhuma inconsistência encontrada.";
  // Ordered by the Issue enum, and only kinds that occurred are told.
  std::map<Issue, std::size_t> counts;
  for (const auto& f : report.findings) ++counts[f.issue];
  out += "\n\n" + std::to_string(report.findings.size()) + " inconsistência(s):";
  for (const auto& [issue, n] : counts)
    out += "\n- " + issue_name(issue) + ": " + std::to_string(n);
  out +=
      "\n\n| Linha | Coluna | Inconsistência | Valor | Detalhe |\n| --- | --- | --- | --- | --- |";
  std::size_t shown = 0;
  for (const auto& f : report.findings) {
    // Compares before adding one: a limit of 2 prints two rows and stops at the third, and a limit
    // of 0 leaves just the heading.
    if (shown++ == max_findings) break;
    out += "\n| " + std::to_string(f.row) + " | " + cell_of(table.column_label(f.column)) + " | " +
           issue_name(f.issue) + " | " + cell_of(f.value) + " | " + cell_of(f.detail) + " |";
  }
  // Says how many were cut, so a shortened table is not taken for the whole: 50 findings with a
  // limit of 30 leaves 20.
  if (report.findings.size() > max_findings) {
    out += "\n\n(mais " + std::to_string(report.findings.size() - max_findings) +
           " não listadas; grave a lista inteira com report)";
  }
  return out;
}

}  // namespace zavo::engine::detail
