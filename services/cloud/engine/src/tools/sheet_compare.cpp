/*
 * Pairs the rows of two tables and reports what differs. compare_tables matches columns by header,
 * settles on a key column or falls back to positions, builds the row pairs with a parallel list of
 * labels, and turns each pair into a RowDiff, or only counts it when no common column differs.
 * comparison_rows flattens that result to one line per added row, removed row or changed cell.
 * comparison_text prints the counts and lays out those same lines as a Markdown table, so it
 * depends on their layout: header first, and an empty column field for a whole-row entry.
 */
#include "tools/sheet_compare.hpp"

#include <deque>
#include <map>
#include <set>
#include <stdexcept>

#include "tools/sheet_profile.hpp"
#include "tools/sheet_values.hpp"

namespace zavo::engine::detail {

namespace {

std::string header_of(const Table& t, std::size_t c) {
  return t.columns[c].empty() ? column_letter(c) : trimmed(t.columns[c]);
}

// The same value written two ways (10 and 10,0; 05/03/2024 and
// 2024-03-05) is no change.
bool same_value(const std::string& x, const std::string& y, DecimalMark mx, DecimalMark my) {
  const std::string a = trimmed(x);
  const std::string b = trimmed(y);
  if (a == b) return true;
  // Two blanks were already equal above, so here exactly one side is blank: filling or clearing a
  // cell is always a change.
  if (a.empty() || b.empty()) return false;
  // Each side is read with the decimal mark of its own column, since the two sheets may write
  // decimals differently.
  const auto na = parse_number(a, mx);
  const auto nb = parse_number(b, my);
  // Numbers are compared exactly, with no tolerance, and once both sides parse as numbers the date
  // reading is not tried.
  if (na && nb) return *na == *nb;
  const auto da = read_date(a);
  const auto db = read_date(b);
  return da && db && da->date && db->date && *da->date == *db->date;
}

// A whole row in one line: "Nome: Ana; Valor: 10".
std::string row_summary(const Table& t, std::size_t r) {
  std::string out;
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    const std::string v = trimmed(t.cell(r, c));
    // Blank cells are left out, so a row with no filled cell gives an empty summary.
    if (v.empty()) continue;
    out += (out.empty() ? "" : "; ") + header_of(t, c) + ": " + v;
  }
  return out;
}

// Stops at the first blank or repeated value. Values are compared as trimmed text, so 10 and 10,0
// count as distinct here although same_value holds them equal. A table without rows gives false,
// because it cannot prove that a column identifies anything.
bool filled_and_distinct(const Table& t, std::size_t c) {
  std::set<std::string> seen;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string v = trimmed(t.cell(r, c));
    if (v.empty() || !seen.insert(v).second) return false;
  }
  return !t.rows.empty();
}

}  // namespace

Comparison compare_tables(const Table& a, const Table& b, const std::string& key) {
  Comparison out;
  // Columns matched by their header, regardless of case, accents and place.
  std::vector<std::pair<std::size_t, std::size_t>> common;
  std::set<std::size_t> matched_b;
  for (std::size_t ca = 0; ca < a.columns.size(); ++ca) {
    const auto cb = b.column_named(header_of(a, ca));
    // Each column of b is taken once. If two columns of a lead to the same one, the first gets it
    // and the second is listed as removed.
    if (cb && matched_b.insert(*cb).second) {
      common.emplace_back(ca, *cb);
    } else {
      out.columns_removed.push_back(header_of(a, ca));
    }
  }
  for (std::size_t cb = 0; cb < b.columns.size(); ++cb) {
    if (matched_b.count(cb) == 0) out.columns_added.push_back(header_of(b, cb));
  }

  std::optional<std::pair<std::size_t, std::size_t>> key_columns;
  if (!key.empty()) {
    const auto ka = a.column_named(key);
    const auto kb = b.column_named(key);
    // A key the caller named must exist on both sides; falling back to positions would silently
    // answer another question.
    if (!ka || !kb)
      throw std::invalid_argument("a coluna-chave " + key + " não está nas duas planilhas");
    key_columns = {*ka, *kb};
  } else {
    // The first column, or one named like a code, when its values are filled
    // and distinct in both: a column of amounts that happen not to repeat
    // identifies nothing.
    for (const auto& [ca, cb] : common) {
      if ((ca == 0 || named_like_key(a.columns[ca])) && filled_and_distinct(a, ca) &&
          filled_and_distinct(b, cb)) {
        key_columns = {ca, cb};
        break;
      }
    }
  }
  // One mark per column, indexed like the table's own columns, worked out once here rather than
  // for each cell compared.
  std::vector<DecimalMark> marks_a, marks_b;
  for (std::size_t c = 0; c < a.columns.size(); ++c) marks_a.push_back(profile_column(a, c).mark);
  for (std::size_t c = 0; c < b.columns.size(); ++c) marks_b.push_back(profile_column(b, c).mark);

  // Pairs of (row in a, row in b); a repeated key pairs in order.
  std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>> pairs;
  std::vector<std::string> keys;
  if (key_columns) {
    out.key = header_of(a, key_columns->first);
    // For each key, the rows of a not yet paired, in ascending order. With keys 7, 7, 9 in a and
    // 7, 9, 8 in b, the pairs by index are (0,0), (2,1) and (none,2), and then row 1 of a is left
    // over as removed.
    std::map<std::string, std::deque<std::size_t>> in_a;
    std::set<std::string> repeated;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
      const std::string k = trimmed(a.cell(r, key_columns->first));
      auto& list = in_a[k];
      if (!list.empty()) repeated.insert(k);
      list.push_back(r);
    }
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
      const std::string k = trimmed(b.cell(r, key_columns->second));
      auto it = in_a.find(k);
      if (it != in_a.end() && !it->second.empty()) {
        pairs.emplace_back(it->second.front(), r);
        // Taking the row off the queue keeps it from being paired twice; a further row of b with
        // the same key gets the next one, or counts as added when none is left.
        it->second.pop_front();
      } else {
        pairs.emplace_back(std::nullopt, r);
      }
      keys.push_back(k);
    }
    // What is still queued found no partner in b. Walking a in its own order, rather than walking
    // the map, keeps the removed rows in sheet order instead of key order.
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
      const std::string k = trimmed(a.cell(r, key_columns->first));
      auto& left = in_a[k];
      // The queues are ascending, so a row is unpaired exactly when it is at the front of its
      // queue on reaching it; paired rows were popped earlier.
      if (!left.empty() && left.front() == r) {
        left.pop_front();
        pairs.emplace_back(r, std::nullopt);
        keys.push_back(k);
      }
    }
    for (const auto& k : repeated) {
      out.notes.push_back("a chave " + k + " se repete em A; as linhas foram pareadas na ordem");
    }
  } else {
    out.notes.push_back(
        "nenhuma coluna identifica as linhas nas duas planilhas (valores únicos e preenchidos); "
        "as linhas foram comparadas pela posição — informe key para parear por uma coluna");
    const std::size_t n = std::max(a.rows.size(), b.rows.size());
    for (std::size_t r = 0; r < n; ++r) {
      // Past the end of the shorter table one side is empty, so the extra rows come out as added
      // or removed.
      pairs.emplace_back(r < a.rows.size() ? std::optional(r) : std::nullopt,
                         r < b.rows.size() ? std::optional(r) : std::nullopt);
      // The label uses the row number of b while b has such a row, and that of a after it.
      keys.push_back("linha " +
                     std::to_string(r < b.rows.size() ? b.rows[r].number : a.rows[r].number));
    }
  }

  // pairs and keys were filled together, so the same index serves both. At least one side of each
  // pair is present.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [ra, rb] = pairs[i];
    RowDiff d;
    d.key = keys[i];
    if (ra) d.row_a = a.rows[*ra].number;
    if (rb) d.row_b = b.rows[*rb].number;
    if (!ra) {
      d.kind = RowDiff::Kind::added;
      d.summary = row_summary(b, *rb);
    } else if (!rb) {
      d.kind = RowDiff::Kind::removed;
      d.summary = row_summary(a, *ra);
    } else {
      // Only columns found in both tables are compared; a column added or removed does not make
      // every row a changed one.
      for (const auto& [ca, cb] : common) {
        const std::string& before = a.cell(*ra, ca);
        const std::string& after = b.cell(*rb, cb);
        if (!same_value(before, after, marks_a[ca], marks_b[cb])) {
          d.cells.push_back({header_of(a, ca), trimmed(before), trimmed(after)});
        }
      }
      // Rows without differences are counted and dropped, so a RowDiff of kind changed always has
      // at least one cell.
      if (d.cells.empty()) {
        ++out.unchanged;
        continue;
      }
    }
    out.rows.push_back(std::move(d));
  }
  return out;
}

namespace {

// Makes a value fit one cell of a Markdown table: a bare pipe would open another column and a line
// break would end the row.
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
  return out.empty() ? "(vazia)" : out;
}

std::string kind_text(RowDiff::Kind k) {
  switch (k) {
    case RowDiff::Kind::added:
      return "linha nova";
    case RowDiff::Kind::removed:
      return "linha removida";
    case RowDiff::Kind::changed:
      break;
  }
  return "alterada";
}

// Row number 0 means the row is absent from that sheet, shown as a dash.
std::string row_text(long n) { return n > 0 ? std::to_string(n) : "—"; }

}  // namespace

// An added or removed row gives one line with an empty column field and its summary under the side
// where it exists. A changed row gives one line per cell, repeating its key and row numbers so
// that each line can be read or filtered alone.
std::vector<std::vector<std::string>> comparison_rows(const Comparison& c) {
  std::vector<std::vector<std::string>> rows = {{c.key ? *c.key : "Posição", "Mudança",
                                                 "Linha em A", "Linha em B", "Coluna", "Antes",
                                                 "Depois"}};
  for (const auto& d : c.rows) {
    if (d.kind == RowDiff::Kind::added) {
      rows.push_back(
          {d.key, kind_text(d.kind), row_text(d.row_a), row_text(d.row_b), "", "", d.summary});
    } else if (d.kind == RowDiff::Kind::removed) {
      rows.push_back(
          {d.key, kind_text(d.kind), row_text(d.row_a), row_text(d.row_b), "", d.summary, ""});
    }
    // Added and removed rows carry no cells, so this loop adds nothing for them.
    for (const auto& cell : d.cells) {
      rows.push_back({d.key, kind_text(d.kind), row_text(d.row_a), row_text(d.row_b), cell.column,
                      cell.before, cell.after});
    }
  }
  return rows;
}

std::string comparison_text(const Comparison& c, const std::string& name_a,
                            const std::string& name_b, std::size_t max_lines) {
  std::size_t changed = 0, cells = 0, added = 0, removed = 0;
  for (const auto& d : c.rows) {
    if (d.kind == RowDiff::Kind::added) ++added;
    if (d.kind == RowDiff::Kind::removed) ++removed;
    if (d.kind == RowDiff::Kind::changed) {
      ++changed;
      cells += d.cells.size();
    }
  }
  std::string out = "A = " + name_a + ", B = " + name_b + "; linhas pareadas " +
                    (c.key ? "pela coluna-chave " + *c.key : std::string("pela posição")) + ".\n";
  out += "- " + std::to_string(changed) + " linha(s) alterada(s), " + std::to_string(cells) +
         " célula(s) diferente(s)\n- " + std::to_string(added) + " linha(s) só em B (novas)\n- " +
         std::to_string(removed) + " linha(s) só em A (removidas)\n- " +
         std::to_string(c.unchanged) + " linha(s) iguais";
  auto list = [](const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  if (!c.columns_added.empty()) out += "\n- colunas só em B: " + list(c.columns_added);
  if (!c.columns_removed.empty()) out += "\n- colunas só em A: " + list(c.columns_removed);
  for (const auto& n : c.notes) out += "\nNota: " + n;
  // With no row differences there is no table to print, but the column differences and notes above
  // are still returned.
  if (c.rows.empty()) return out + "\n\nAs linhas das duas planilhas têm os mesmos valores.";
  const auto rows = comparison_rows(c);
  out += "\n\n| " + rows[0][0] +
         " | Mudança | Linha A | Linha B | Coluna | Antes (A) | Depois (B) |"
         "\n| --- | --- | --- | --- | --- | --- | --- |";
  // Index 0 is the header, so i is also the count of differences listed. With 5 differences and
  // max_lines 2, rows has 6 entries; the loop stops at i = 3 and reports 6 - 1 - 2 = 3 more.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (i > max_lines) {
      out += "\n\n(mais " + std::to_string(rows.size() - 1 - max_lines) +
             " diferença(s) não listadas; grave a lista inteira com report)";
      break;
    }
    const auto& r = rows[i];
    const bool whole_row = r[4].empty();
    // In a whole-row entry the empty side means there is no row there, shown as a dash; in a
    // changed cell, empty means the cell was blank, shown as “(vazia)”.
    auto shown = [&](const std::string& v) -> std::string {
      return whole_row && v.empty() ? "—" : cell_of(v);
    };
    out += "\n| " + cell_of(r[0]) + " | " + r[1] + " | " + r[2] + " | " + r[3] + " | " +
           (whole_row ? "(linha inteira)" : cell_of(r[4])) + " | " + shown(r[5]) + " | " +
           shown(r[6]) + " |";
  }
  return out;
}

}  // namespace zavo::engine::detail
