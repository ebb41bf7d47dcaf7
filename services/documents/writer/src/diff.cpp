// What an edit changes in text, for the person who approves it: the
// paragraphs of a Word document aligned before and after, the cells of a
// workbook compared by address.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cells.hpp"
#include "fields.hpp"
#include "package.hpp"
#include "workbook.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using nlohmann::json;

// docx_diff aligns items by text alone. The where label only pairs a removal with an insertion and
// names the place in the result.
struct Item {
  std::string where;
  std::string text;
};

// Non-empty paragraphs in reading order, each with its place.
std::vector<Item> docx_items(std::string_view bytes) {
  std::vector<Item> items;
  auto package = detail::Package::open(bytes);
  for (const auto& part : detail::text_parts(package.names())) {
    pugi::xml_document doc;
    detail::parse_part(doc, package.get(part), part);
    const bool body = part == "word/document.xml";
    // The main document also falls through to "nota" here, but each use of place below tests body
    // first, so its items never carry that label.
    const std::string place = part.starts_with("word/header")   ? "cabeçalho"
                              : part.starts_with("word/footer") ? "rodapé"
                                                                : "nota";
    int paragraph = 0;
    int table = 0;
    auto root = body ? doc.document_element().child("w:body") : doc.document_element();
    for (auto child : root.children()) {
      if (std::strcmp(child.name(), "w:p") == 0) {
        // Counted before the empty check, so blank paragraphs use up a number: text, blank, text
        // gives "parágrafo 1" and "parágrafo 3". Paragraphs inside tables or wrappers do not
        // advance it.
        ++paragraph;
        std::string text = detail::paragraph_text(child).text;
        if (!text.empty())
          items.push_back(
              {body ? "parágrafo " + std::to_string(paragraph) : place, std::move(text)});
      } else if (std::strcmp(child.name(), "w:tbl") == 0) {
        ++table;
        int row = 0;
        for (auto tr : child.children("w:tr")) {
          ++row;
          int column = 0;
          for (auto tc : tr.children("w:tc")) {
            ++column;
            std::string text;
            for (auto p : detail::paragraphs_of(tc)) {
              const std::string t = detail::paragraph_text(p).text;
              // A cell is one item: "A", an empty paragraph and "B" become "A\nB", so a change in
              // one paragraph reports the whole cell.
              if (!t.empty()) text += (text.empty() ? "" : "\n") + t;
            }
            if (!text.empty())
              items.push_back({(body ? "" : place + ", ") + "tabela " + std::to_string(table) +
                                   ", linha " + std::to_string(row) + ", coluna " +
                                   std::to_string(column),
                               std::move(text)});
          }
        }
      } else {
        // Content controls and other wrappers: their paragraphs in order.
        for (auto p : detail::paragraphs_of(child)) {
          std::string text = detail::paragraph_text(p).text;
          if (!text.empty()) items.push_back({body ? "texto" : place, std::move(text)});
        }
      }
    }
  }
  return items;
}

void add(json& out, const std::string& where, const std::string& before, const std::string& after) {
  out.push_back({{"where", where}, {"before", before}, {"after", after}});
}

json docx_diff(std::string_view before, std::string_view after) {
  const auto a = docx_items(before);
  const auto b = docx_items(after);
  json out = json::array();
  const std::size_t n = a.size(), m = b.size();
  // Longest common subsequence of the texts; for very long documents a
  // position-by-position comparison keeps the memory bounded.
  if (n * m > 4000000) {
    // 2000 by 2000 items is exactly 4000000 and still gets the table; 2001 by 2000 comes here.
    // Nothing is realigned, so one inserted paragraph can make the pairs after it show as changed.
    for (std::size_t i = 0; i < std::max(n, m); ++i) {
      const std::string x = i < n ? a[i].text : "";
      const std::string y = i < m ? b[i].text : "";
      if (x != y) add(out, i < m ? b[i].where : a[i].where, x, y);
    }
    return out;
  }
  // lcs[i][j] is the length of the longest common run of texts, gaps allowed, from a[i] and b[j]
  // to the ends. The extra zero row and column let the backward fill read i + 1 and j + 1 without
  // bounds checks.
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] =
          a[i].text == b[j].text ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::size_t i = 0, j = 0;
  std::vector<const Item*> removed, inserted;
  // Runs at each common item and at the end, so a pairing never crosses an unchanged paragraph.
  // With A, B before and A, C after, B and C share "parágrafo 2" and give one entry.
  auto flush = [&] {
    // A removed and an inserted paragraph at the same place read as one
    // changed paragraph; the others as removed or added ones.
    std::vector<const Item*> partner(inserted.size(), nullptr);
    for (const Item* r : removed) {
      bool paired = false;
      // Labels such as "texto" or "cabeçalho" repeat, so each removal takes the first insertion
      // with its label that is still free.
      for (std::size_t k = 0; k < inserted.size() && !paired; ++k)
        if (!partner[k] && inserted[k]->where == r->where) {
          partner[k] = r;
          paired = true;
        }
      if (!paired) add(out, r->where, r->text, "");
    }
    for (std::size_t k = 0; k < inserted.size(); ++k)
      add(out, inserted[k]->where, partner[k] ? partner[k]->text : "", inserted[k]->text);
    removed.clear();
    inserted.clear();
  };
  while (i < n || j < m) {
    if (i < n && j < m && a[i].text == b[j].text) {
      flush();
      ++i;
      ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      // The i == n test must come before the table lookup, which would otherwise read row n + 1.
      inserted.push_back(&b[j++]);
    } else {
      removed.push_back(&a[i++]);
    }
  }
  // Changes after the last common item are still waiting in the two lists.
  flush();
  return out;
}

json xlsx_diff(std::string_view before, std::string_view after) {
  detail::Workbook a(before);
  detail::Workbook b(after);
  json out = json::array();
  std::vector<std::string> order;
  // Sheets are matched by name, in the new workbook's order, followed by those only the old one
  // has. A renamed sheet therefore shows as one added and one removed.
  for (const auto& s : b.sheets()) order.push_back(s.name);
  for (const auto& s : a.sheets())
    if (!b.sheet(s.name)) order.push_back(s.name);
  for (const auto& name : order) {
    const auto* sa = a.sheet(name);
    const auto* sb = b.sheet(name);
    if (!sa) add(out, "aba " + name, "", "(nova aba)");
    if (!sb) add(out, "aba " + name, "(aba)", "(removida)");
    // Numeric keys sort by row and then column, so Z1 comes before AA1. A cell found on one side
    // only keeps an empty text for the other.
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> cells;  // (row, column)
    auto key = [](const std::string& a1) {
      const auto ref = detail::parse_cell(a1);
      // Addresses that do not parse share the key (-1, -1), which the output loop skips.
      return ref ? std::make_pair(ref->row, ref->column) : std::make_pair(-1, -1);
    };
    if (sa)
      for (auto& [a1, text] : a.cells(*sa)) cells[key(a1)].first = text;
    if (sb)
      for (auto& [a1, text] : b.cells(*sb)) cells[key(a1)].second = text;
    for (const auto& [rc, texts] : cells)
      if (texts.first != texts.second && rc.first >= 0)
        add(out, name + "!" + detail::cell_name(rc.second, rc.first), texts.first, texts.second);
  }
  return out;
}

}  // namespace

// The whole list is built before it is cut, and the closing summary comes on top of the limit: 250
// changes with max_entries 200 give 201 entries, the last saying "e mais 50 alterações".
nlohmann::json document_diff(Format format, std::string_view before, std::string_view after,
                             std::size_t max_entries) {
  json all = format == Format::docx ? docx_diff(before, after) : xlsx_diff(before, after);
  if (all.size() <= max_entries) return all;
  const std::size_t more = all.size() - max_entries;
  json cut = json::array();
  for (std::size_t k = 0; k < max_entries; ++k) cut.push_back(std::move(all[k]));
  add(cut, "…", "", "e mais " + std::to_string(more) + " alterações");
  return cut;
}

}  // namespace zavo::documents
