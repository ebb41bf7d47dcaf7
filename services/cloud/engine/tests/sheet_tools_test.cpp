// The spreadsheet tools on small sheets: values read as a Brazilian writes
// them, sheets taken back from the reader's tables, comparisons by key,
// each kind of inconsistency, the normalised workbook read back, and the
// dashboard's SVG well formed with its values where they belong.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <regex>
#include <set>

#include "memory_host.hpp"
#include "tool_fixture.hpp"
#include "tools/dashboard_html.hpp"
#include "tools/registry.hpp"
#include "tools/sheet_check.hpp"
#include "tools/sheet_compare.hpp"
#include "tools/sheet_normalize.hpp"
#include "zavo/documents/reader.hpp"
#include "zavo/documents/reading_json.hpp"
#include "zavo/documents/render_request.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::engine::detail {
namespace {

namespace docs = zavo::documents;

// A table as the reader gives it: the header in row 1, data from row 2.
Table table(std::vector<std::vector<std::string>> rows, std::string sheet = "Dados") {
  // `rows` must hold at least the header, since `front()` on an empty list is undefined behaviour.
  Table t;
  t.sheet = std::move(sheet);
  t.columns = rows.front();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // Short rows are padded with empty cells and longer ones cut to the header's width, so tests
    // can index any column of any row.
    rows[r].resize(t.columns.size());
    // Index 1 in the list becomes sheet row 2, so the row numbers expected further down count the
    // header as row 1.
    t.rows.push_back({static_cast<long>(r + 1), rows[r]});
  }
  return t;
}

TEST(SheetValues, NumbersWithTheDecimalCommaOrPoint) {
  struct Case {
    const char* text;
    DecimalMark mark;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {"1.234,56", DecimalMark::comma, 1234.56},
      {"1234,5", DecimalMark::comma, 1234.5},
      {"-3", DecimalMark::comma, -3.0},
      {"R$ 1.234,00", DecimalMark::comma, 1234.0},
      {"1,234.56", DecimalMark::comma, 1234.56},
      {"12%", DecimalMark::comma, 12.0},
      {"1.234", DecimalMark::comma, 1234.0},
      {"1.234", DecimalMark::point, 1.234},
      {"1234.5", DecimalMark::comma, 1234.5},
      {"1.234.567", DecimalMark::comma, 1234567.0},
      {"1,234", DecimalMark::point, 1234.0},
      {"0,5", DecimalMark::point, 0.5},
      {"12a", DecimalMark::comma, std::nullopt},
      {"1.23.4", DecimalMark::comma, std::nullopt},
      {"", DecimalMark::comma, std::nullopt},
      {"abc", DecimalMark::comma, std::nullopt},
      {"1,2,3", DecimalMark::comma, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_number(c.text, c.mark);
    // Asserting that both sides agree on having a value comes first, so the dereferences below
    // never touch an empty optional.
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value);
    }
  }
  // The mark is chosen from the whole column. "12,5" can only hold a decimal comma and "1234.5"
  // only a decimal point.
  EXPECT_EQ(column_mark({"10", "12,5"}), DecimalMark::comma);
  EXPECT_EQ(column_mark({"10", "1234.5"}), DecimalMark::point);
  // A point followed by exactly three digits may be a thousands separator, so "1.234" does not
  // prove a decimal point and the column stays with the comma.
  EXPECT_EQ(column_mark({"1.234", "7"}), DecimalMark::comma);
  // Text for people is rounded to two decimals and drops trailing zeros: 1234567.891 ends in
  // ",89", -0.5 in ",5", and 40 shows no decimals at all.
  EXPECT_EQ(number_text(1234567.891), "1.234.567,89");
  EXPECT_EQ(number_text(-0.5), "-0,5");
  EXPECT_EQ(number_text(40), "40");
}

// Two failures are told apart. Text that is not shaped like a date gives no result at all, as
// "3.5.10" does. Text with the shape but no such day gives a result with its format and an empty
// date, as 29/02/2023 does. The checks for invalid dates depend on that difference. "03/15/2024"
// is still taken as day first, so month 15 leaves it without a date.
TEST(SheetValues, DatesInTheFormatsPeopleType) {
  struct Case {
    const char* text;
    std::string format;  // empty: not shaped like a date
    std::optional<Date> date;
  };
  const std::vector<Case> cases = {
      {"05/03/2024", "dd/mm/aaaa", Date{2024, 3, 5}},
      {"2024-03-05", "aaaa-mm-dd", Date{2024, 3, 5}},
      {"5-3-2024", "dd-mm-aaaa", Date{2024, 3, 5}},
      {"05.03.2024", "dd.mm.aaaa", Date{2024, 3, 5}},
      {"05/03/24", "dd/mm/aa", Date{2024, 3, 5}},
      {"05/03/2024 14:30", "dd/mm/aaaa", Date{2024, 3, 5}},
      {"05/03/2024 25:30", "dd/mm/aaaa", Date{2024, 3, 5}},
      {"2024-03-05T14:30:00", "aaaa-mm-dd", Date{2024, 3, 5}},
      {"29/02/2024", "dd/mm/aaaa", Date{2024, 2, 29}},
      {"29/02/2023", "dd/mm/aaaa", std::nullopt},
      {"31/04/2024", "dd/mm/aaaa", std::nullopt},
      {"03/15/2024", "dd/mm/aaaa", std::nullopt},
      {"3.5.10", "", std::nullopt},
      {"12,5", "", std::nullopt},
      {"ontem", "", std::nullopt},
      {"2024/03", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_date(c.text);
    ASSERT_EQ(r.has_value(), !c.format.empty());
    // Text with no date shape ends here, because `r` is empty and must not be dereferenced.
    if (!r) continue;
    EXPECT_EQ(r->format, c.format);
    EXPECT_EQ(r->date, c.date);
  }
  // the time of day is kept when it is one
  EXPECT_EQ(read_date("05/03/2024 14:30")->time, "14:30");
  EXPECT_EQ(read_date("2024-03-05T14:30:00")->time, "14:30:00");
  // Hour 25 does not exist, so the time is dropped while the date in the same text is still read.
  EXPECT_EQ(read_date("05/03/2024 25:30")->time, "");
  // 10:00 is a valid time, but it is not kept when the day itself does not exist.
  EXPECT_EQ(read_date("31/02/2024 10:00")->time, "");
  // Folding trims, joins runs of blanks, lowers case and removes accents, so two spellings can be
  // compared as equal.
  EXPECT_EQ(folded("  São   PAULO "), "sao paulo");
  EXPECT_EQ(folded("Ação"), "acao");
}

// The content covers cells that could break the trip through text: one holding the "|" character,
// an empty one and a formula.
TEST(SheetTable, SheetsComeBackFromTheReadersTables) {
  // A workbook of two sheets, rendered and read as the user's machine reads it.
  json content = {{"sheets",
                   {{{"name", "Vendas"},
                     {"rows",
                      {{"Código", "Cliente", "Total"},
                       {"A1", "Ana | Bia", 10.5},
                       {"A2", nullptr, {{"formula", "=C2*2"}}}}}},
                    {{"name", "Outra"}, {"rows", {{"x"}, {"1"}}}}}}};
  const auto xlsx =
      docs::render({docs::Format::xlsx, "gerar", content, {}}, std::nullopt, {}).bytes;
  const json r = docs::read_request("v.xlsx", xlsx, json{{"inteiro", true}});
  // The second argument names a table that has no sheet name of its own: the CSV below comes back
  // as "dados", while these two sheets keep their names from the workbook.
  const auto sheets = sheets_from_reading(r["texto"].get<std::string>(), "v");
  ASSERT_EQ(sheets.size(), 2u);
  auto t = table_of(sheets, "Vendas");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->columns, (std::vector<std::string>{"Código", "Cliente", "Total"}));
  ASSERT_EQ(t->rows.size(), 2u);
  EXPECT_EQ(t->rows[0].number, 2);
  // "Ana | Bia" has to return as one cell; splitting on its "|" would shift Total one column to
  // the right. The number comes back as text with a decimal point.
  EXPECT_EQ(t->rows[0].cells, (std::vector<std::string>{"A1", "Ana | Bia", "10.5"}));
  // a formula's value, without the formula the reader shows beside it
  EXPECT_EQ(t->rows[1].cells[0], "A2");
  // The null written for this cell reads back as an empty string, so the row keeps its three
  // cells.
  EXPECT_EQ(t->rows[1].cells[1], "");
  // A column can be asked for by its header, whatever the case, or by its letter. Both give an
  // index from zero, so "B" is 1.
  EXPECT_EQ(t->column_named("total"), 2u);
  EXPECT_EQ(t->column_named("B"), 1u);
  EXPECT_EQ(t->column_label(1), "B (Cliente)");
  EXPECT_FALSE(table_of(sheets, "Nenhuma").has_value());

  // The quoted field contains the delimiter itself and must stay one cell, "Bia; filha".
  const std::string csv = "nome;valor\r\nAna;1,5\r\n\"Bia; filha\";2\r\n";
  const auto read = docs::read_all(docs::Kind::delimited, csv, 100000);
  auto c = table_of(sheets_from_reading(read.text, "dados"), "");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->sheet, "dados");
  ASSERT_EQ(c->rows.size(), 2u);
  EXPECT_EQ(c->rows[1].cells, (std::vector<std::string>{"Bia; filha", "2"}));
  EXPECT_EQ(c->rows[1].number, 3);
}

// The differences as "key|kind|column|before|after" for easy comparison.
std::set<std::string> differences(const Comparison& c) {
  // A set ignores the order in which differences are reported and would also merge two identical
  // ones.
  std::set<std::string> out;
  for (const auto& d : c.rows) {
    const char* kind = d.kind == RowDiff::Kind::added     ? "nova"
                       : d.kind == RowDiff::Kind::removed ? "removida"
                                                          : "alterada";
    // Added and removed rows carry no cells and yield just "key|kind", while an altered row yields
    // one entry for each changed cell.
    if (d.cells.empty()) out.insert(d.key + "|" + kind);
    for (const auto& cell : d.cells)
      out.insert(d.key + "|" + kind + "|" + cell.column + "|" + cell.before + "|" + cell.after);
  }
  return out;
}

// Row order must not matter: key 10 sits in row 2 before and row 3 after and is still compared
// with itself. Headers are matched after folding, so "codigo" pairs with "Código", and the key is
// reported under the first table's spelling.
TEST(SheetCompare, RowsMatchedByKeyCellsOldToNew) {
  const Table before = table({{"Código", "Nome", "Valor", "Cidade"},
                              {"10", "Ana", "1.200,50", "Recife"},
                              {"11", "Bia", "300", "Natal"},
                              {"12", "Caio", "45", "Olinda"},
                              {"13", "Duda", "7", "Belém"}});
  // reordered, one row gone, one new, two cells changed, a column added,
  // and the same number written another way
  const Table after = table({{"codigo", "Nome", "Valor", "Cidade", "Email"},
                             {"12", "Caio", "45,0", "Olinda", "c@x"},
                             {"10", "Ana", "1.250,50", "Recife", ""},
                             {"14", "Eva", "9", "Natal", ""},
                             {"11", "Bia", "300", "Natal/RN", ""}});
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::string> key_used;
    std::set<std::string> expected;
  };
  // With Cidade as key, the row with Código 11 before and the one with Código 14 after both hold
  // Natal, so they are compared as one row and three of its cells differ. Natal/RN is a key found
  // only after, which makes its row new.
  const std::vector<Case> cases = {
      {"guessed from a unique first column",
       "",
       "Código",
       {"10|alterada|Valor|1.200,50|1.250,50", "11|alterada|Cidade|Natal|Natal/RN", "14|nova",
        "13|removida"}},
      {"given by its letter",
       "A",
       "Código",
       {"10|alterada|Valor|1.200,50|1.250,50", "11|alterada|Cidade|Natal|Natal/RN", "14|nova",
        "13|removida"}},
      {"given by another column: Natal repeats, paired in order",
       "Cidade",
       "Cidade",
       {"Recife|alterada|Valor|1.200,50|1.250,50", "Natal|alterada|Código|11|14",
        "Natal|alterada|Nome|Bia|Eva", "Natal|alterada|Valor|300|9", "Natal/RN|nova",
        "Belém|removida"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison cmp = compare_tables(before, after, c.key);
    EXPECT_EQ(cmp.key, c.key_used);
    EXPECT_EQ(differences(cmp), c.expected);
    // A column found only in the second table is reported here and not as cell changes: Caio's
    // "c@x" does not make his row altered.
    EXPECT_EQ(cmp.columns_added, std::vector<std::string>{"Email"});
    EXPECT_TRUE(cmp.columns_removed.empty());
  }
  const Comparison cmp = compare_tables(before, after, "");
  EXPECT_EQ(cmp.unchanged, 1u);  // Caio: 45 and 45,0 are one number
  const std::string text = comparison_text(cmp, "a.xlsx", "b.xlsx", 100);
  // The two numbers after the kind are the row's position in each file, here 2 in the first and 3
  // in the second.
  EXPECT_NE(text.find("| 10 | alterada | 2 | 3 | Valor | 1.200,50 | 1.250,50 |"), std::string::npos)
      << text;
  // The side where the row is missing shows a dash, and the new row is written out whole under the
  // second file's own headers.
  EXPECT_NE(text.find("| 14 | linha nova | — | 4 | (linha inteira) | — | codigo: 14; Nome: Eva"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("colunas só em B: Email"), std::string::npos) << text;
  // A key has to exist in both tables. Email is only in the second, so the comparison refuses
  // instead of pairing rows some other way.
  EXPECT_THROW(compare_tables(before, after, "Email"), std::invalid_argument);
  // bounded: one line of the table, then how many more
  const std::string cut = comparison_text(cmp, "a", "b", 1);
  // There are four differences: two changed cells, one new row and one removed row. With a limit
  // of 1, three are left to mention.
  EXPECT_NE(cut.find("(mais 3 diferença(s) não listadas"), std::string::npos) << cut;
}

// "Ana" appears twice in the first column, so it cannot serve as a guessed key. Rows are then
// labelled by sheet row: the second data row is "linha 3", and "linha 4" exists only in the second
// table.
TEST(SheetCompare, WithoutAKeyRowsArePairedByPosition) {
  const Table a = table({{"Nome", "Nota"}, {"Ana", "7"}, {"Ana", "8"}});
  const Table b = table({{"Nome", "Nota", ""}, {"Ana", "7"}, {"Ana", "9"}, {"Bia", "5"}});
  const Comparison c = compare_tables(a, b, "");
  EXPECT_FALSE(c.key.has_value());
  EXPECT_EQ(differences(c), (std::set<std::string>{"linha 3|alterada|Nota|8|9", "linha 4|nova"}));
  // The added column has an empty header, so it is named by its letter.
  EXPECT_EQ(c.columns_added, std::vector<std::string>{"C"});
  ASSERT_FALSE(c.notes.empty());
}

// Each column is judged by what most of its cells look like, and the cells that depart from that
// are the findings. Changing one value here can alter the kind, format or mark found for its
// column and so move other findings too.
TEST(SheetCheck, EachKindOfInconsistencyWithItsRowAndColumn) {
  // Rows 2 to 13; each planted fault named in the expectations below.
  const Table t = table({{"Código", "Cidade", "Data", "Valor", "Obs"},
                         {"1", "São Paulo", "05/03/2024", "100", "a"},
                         {"2", "sao paulo", "06/03/2024", "110", "b"},
                         {"3", "Recife", "31/02/2024", "95", "c"},
                         {"4", "SP", "2024-03-08", "105", "d"},
                         {"5", "São Paulo", "09/03/2024", "dez", "e"},
                         {"5", "Recife", "10/03/2024", "98", "f"},
                         {"7", "Recife", "11/03/2024", "102", ""},
                         {"8", "São Paulo", "ontem", "9.999", "h"},
                         {"9", "Recife", "13/03/2024", "101", "i"},
                         {"10", "São Paulo", "14/03/2024", "99", "j"},
                         {"11", "Recife", "03/15/2024", "103,5", "k"},
                         {"12", "São  Paulo", "16/03/2024", "97", "l"}});
  const CheckReport report = check_table(t, std::nullopt);
  ASSERT_TRUE(report.key.has_value());
  // The column is still taken as the key although 5 appears twice; demanding unique values here
  // would make a repeated key impossible to report.
  EXPECT_EQ(*report.key, 0u);
  EXPECT_EQ(report.columns[2].kind, ColumnKind::date);
  // Ten of the twelve cells have this format, counting 31/02 and 03/15, which have the shape but
  // no such day. The ISO date is therefore the odd one out.
  EXPECT_EQ(report.columns[2].date_format, "dd/mm/aaaa");
  EXPECT_EQ(report.columns[3].kind, ColumnKind::number);
  // "103,5" settles the comma, so "9.999" reads as 9999, far from the other values, which lie
  // between 95 and 110.
  EXPECT_EQ(report.columns[3].mark, DecimalMark::comma);
  std::set<std::string> found;
  for (const auto& f : report.findings)
    found.insert(std::to_string(f.row) + " " + column_letter(f.column) + " " + issue_name(f.issue));
  // Of the two rows with code 5, only the second, row 7, is reported.
  const std::set<std::string> expected = {
      "3 B grafia diferente",           // sao paulo
      "5 B grafia diferente",           // SP, with São Paulo in the column
      "13 B grafia diferente",          // São  Paulo, two blanks
      "4 C data inválida",              // 31/02
      "5 C formato de data diferente",  // 2024-03-08
      "9 C data inválida",              // ontem
      "12 C data inválida",             // 03/15: month and day swapped
      "6 D texto em coluna numérica",   // dez
      "9 D valor atípico",              // 9.999
      "7 A chave repetida",             // 5 again
      "8 E célula vazia",
  };
  EXPECT_EQ(found, expected);
  const std::string text = check_text(t, report, 100);
  EXPECT_NE(text.find("| 4 | C (Data) | data inválida | 31/02/2024 | esse dia não existe |"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("mês e dia trocados"), std::string::npos) << text;
  // The finding names the spelling to follow, the one that four cells of the column share.
  EXPECT_NE(text.find("mesmo valor que “São Paulo”"), std::string::npos) << text;
  // The set above would hide a finding reported twice; the total in the text would not.
  EXPECT_NE(text.find("11 inconsistência(s)"), std::string::npos) << text;
  EXPECT_EQ(check_rows(t, report).size(), 12u);

  // A clean sheet has nothing to say.
  const Table clean = table({{"Id", "Nome"}, {"1", "Ana"}, {"2", "Bia"}, {"3", "Caio"}});
  EXPECT_TRUE(check_table(clean, std::nullopt).findings.empty());
}

TEST(SheetNormalize, HeadersDatesAndNumbersMadeUniform) {
  struct HeaderCase {
    const char* in;
    const char* out;
  };
  // ÁREA is lowered to "Área" but CPF keeps its capitals, so capitals are not lowered blindly. An
  // empty header is named from the index passed in: 2 gives "Coluna C".
  for (const auto& c : std::vector<HeaderCase>{{"  VALOR_TOTAL ", "Valor total"},
                                               {"CPF do cliente", "CPF do cliente"},
                                               {"DATA DE ENTRADA", "Data de entrada"},
                                               {"ÁREA  útil", "Área útil"},
                                               {"", "Coluna C"}}) {
    EXPECT_EQ(normal_header(c.in, 2), c.out) << c.in;
  }
  const Table t = table({{" DATA ", "valor_total", "Cliente", "data"},
                         {"05/03/2024", "1.234,56", "Ana  Souza", "x"},
                         {"2024-03-06", "10", "Bia", "y"},
                         {"7-3-2024", "2,5", "Caio", "z"},
                         {"31/02/2024", "n/d", "Duda", "w"},
                         {"09/03/2024 14:30", "1", "Eva", "v"}});
  const NormalizedSheet n = normalize_table(t);
  const json& cols = n.sheet["columns"];
  EXPECT_EQ(cols[0]["header"], "Data");
  EXPECT_EQ(cols[1]["header"], "Valor total");
  EXPECT_EQ(cols[3]["header"], "Data 2");  // two columns would share a name
  const json& rows = n.sheet["rows"];
  // Dates become objects holding an ISO date, whatever their written form, which lets the renderer
  // store real dates instead of text.
  EXPECT_EQ(rows[0][0], json({{"date", "2024-03-05"}}));
  EXPECT_EQ(rows[1][0], json({{"date", "2024-03-06"}}));
  EXPECT_EQ(rows[2][0], json({{"date", "2024-03-07"}}));
  EXPECT_EQ(rows[3][0], "31/02/2024");                          // no such day: kept and told
  EXPECT_EQ(rows[4][0], json({{"date", "2024-03-09T14:30"}}));  // the time stays
  EXPECT_DOUBLE_EQ(rows[0][1].get<double>(), 1234.56);
  EXPECT_DOUBLE_EQ(rows[2][1].get<double>(), 2.5);
  // Text in a numeric column is passed through unchanged, so no value is lost by normalising.
  EXPECT_EQ(rows[3][1], "n/d");
  EXPECT_EQ(rows[0][2], "Ana Souza");
  std::string summary;
  for (const auto& s : n.summary) summary += s + "\n";
  // Four of the five cells in the date column are real days. The fifth, 31/02/2024, stays as text
  // and its sheet row, 5, is named in the summary.
  EXPECT_NE(summary.find("4 datas gravadas como datas no formato dd/mm/aaaa"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("(linhas 5)"), std::string::npos) << summary;
  // Only "1.234,56" and "2,5" count here; "10" and "1" have no decimal part.
  EXPECT_NE(summary.find("2 escritos com vírgula decimal"), std::string::npos) << summary;

  // Written and read back, the dates come out in one format.
  const auto xlsx =
      docs::render({docs::Format::xlsx, "gerar", {{"sheets", json::array({n.sheet})}}, {}},
                   std::nullopt, {})
          .bytes;
  const json back = docs::read_request("n.xlsx", xlsx, json{{"inteiro", true}});
  auto read = table_of(sheets_from_reading(back["texto"].get<std::string>(), "n"), "");
  ASSERT_TRUE(read.has_value());
  std::vector<std::string> dates;
  for (std::size_t r = 0; r < read->rows.size(); ++r) dates.push_back(read->cell(r, 0));
  EXPECT_EQ(dates, (std::vector<std::string>{"05/03/2024", "06/03/2024", "07/03/2024", "31/02/2024",
                                             "09/03/2024 14:30"}));
  // The amount was stored as a number, so it reads back with a decimal point and without the
  // thousands separator of the source.
  EXPECT_EQ(read->cell(0, 1), "1234.56");
}

// Every <svg> of the page parses as XML on its own.
std::vector<pugi::xml_document> svgs_of(const std::string& html) {
  std::vector<pugi::xml_document> out;
  std::size_t at = 0;
  while ((at = html.find("<svg", at)) != std::string::npos) {
    const auto end = html.find("</svg>", at);
    EXPECT_NE(end, std::string::npos);
    // Without this break, a missing closing tag would make the substring run on from a meaningless
    // position.
    if (end == std::string::npos) break;
    // An xml_document cannot be copied, so it is created inside the vector and loaded in place.
    out.emplace_back();
    // The 6 is the length of the closing tag. The search takes the first one it meets, so an svg
    // nested in another would be cut short.
    const std::string part = html.substr(at, end + 6 - at);
    const auto parsed = out.back().load_string(part.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << "\n" << part;
    at = end;
  }
  return out;
}

// The last row's "x" is not a number: it adds nothing to a sum but still counts as a row. The
// region with markup characters checks escaping both in the page and in the SVG attributes.
TEST(Dashboard, ChartsAreWellFormedSvgWithTheirValuesInPlace) {
  const Table t = table({{"Data", "Região", "Vendas"},
                         {"05/01/2024", "Sul", "100"},
                         {"20/01/2024", "Norte", "50"},
                         {"03/02/2024", "Sul", "25,5"},
                         {"10/03/2024", "<Leste & cia>", "200"},
                         {"11/03/2024", "Norte", "x"}});
  const DashboardSpec spec =
      dashboard_spec("Vendas <2024>", json::parse(R"([{"type":"kpi","title":"Total","y":"Vendas"},
                      {"type":"kpi","title":"Pedidos"},
                      {"type":"bar","x":"Região","y":"Vendas"},
                      {"type":"line","x":"Data","y":"Vendas","period":"mes"},
                      {"type":"donut","x":"Região"},
                      {"type":"table","columns":["Região","Vendas"],"limit":2}])"));
  const std::string html = dashboard_html(t, spec, "vendas.csv");
  // nothing from the network, nothing that runs
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
  // The pattern also catches addresses that begin with just two slashes. The SVG namespace is the
  // one match allowed, as it is an identifier and is not fetched.
  const std::regex address("(https?:)?//[^\"' ]+");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), address);
       it != std::sregex_iterator(); ++it)
    EXPECT_EQ(it->str(), "http://www.w3.org/2000/svg");
  EXPECT_NE(html.find("<title>Vendas &lt;2024&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("&lt;Leste &amp; cia&gt;"), std::string::npos);
  // 100 + 50 + 25.5 + 200 is 375.5. The attribute keeps the decimal point for programs, while the
  // visible text uses the comma.
  EXPECT_NE(
      html.find("data-value=\"375.5\"><div class=\"name\">Total</div><div class=\"number\">375,5"),
      std::string::npos);
  // A kpi with no y counts rows, so the row whose value is "x" makes this 5.
  EXPECT_NE(html.find("<div class=\"name\">Pedidos</div><div class=\"number\">5<"),
            std::string::npos);
  EXPECT_NE(html.find("Mostrando 2 de 5 linhas."), std::string::npos);

  const auto svgs = svgs_of(html);
  // Only the bar, line and donut charts draw an SVG, in the order of the spec, which is what the
  // indexes below rely on.
  ASSERT_EQ(svgs.size(), 3u);
  // bars: by value, the widest the largest, widths in proportion
  std::vector<std::pair<std::string, double>> bars;
  for (auto rect : svgs[0].select_nodes("//rect"))
    bars.emplace_back(rect.node().attribute("data-label").value(),
                      rect.node().attribute("width").as_double());
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].first, "<Leste & cia>");
  EXPECT_EQ(bars[1].first, "Sul");
  EXPECT_EQ(bars[2].first, "Norte");
  // Sul adds up to 100 + 25.5. Norte, in the next line, has only its 50 because "x" is skipped.
  EXPECT_NEAR(bars[1].second / bars[0].second, 125.5 / 200, 0.01);
  EXPECT_NEAR(bars[2].second / bars[0].second, 50.0 / 200, 0.01);
  // the line: months in order, higher values drawn higher
  std::vector<std::pair<std::string, double>> dots;
  for (auto c : svgs[1].select_nodes("//circle"))
    dots.emplace_back(c.node().attribute("data-label").value(),
                      c.node().attribute("cy").as_double());
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0].first, "jan/2024");
  EXPECT_EQ(dots[1].first, "fev/2024");
  EXPECT_EQ(dots[2].first, "mar/2024");
  // In SVG the y coordinate grows downwards, so the larger value must have the smaller `cy`.
  EXPECT_LT(dots[2].second, dots[0].second);  // 200 above 150
  EXPECT_LT(dots[0].second, dots[1].second);  // 150 above 25,5
  // the donut: rows counted, shares adding up to the whole ring
  double shares = 0;
  double dash = 0;
  for (auto c : svgs[2].select_nodes("//circle[@data-share]")) {
    shares += c.node().attribute("data-share").as_double();
    // `stod` stops at the first character that is not part of a number, so it takes only the dash
    // length that begins the attribute.
    dash += std::stod(c.node().attribute("stroke-dasharray").value());
  }
  EXPECT_NEAR(shares, 100, 0.2);
  // The dashes together must cover the circumference of a circle of radius 70, about 439.8; less
  // would leave a gap in the ring.
  EXPECT_NEAR(dash, 2 * 3.14159265 * 70, 0.5);
  // Sul has 2 of the 5 rows, which is 40 percent.
  EXPECT_NE(html.find("data-label=\"Sul\" data-value=\"2\" data-share=\"40\""), std::string::npos);

  struct Bad {
    const char* charts;
    const char* message;
  };
  for (const auto& b : std::vector<Bad>{{R"([])", "ao menos um"},
                                        {R"([{"type":"radar","x":"Data"}])", "radar"},
                                        {R"([{"type":"bar"}])", "precisa de x"},
                                        {R"([{"type":"kpi","agg":"mean"}])", "precisa de y"}}) {
    try {
      dashboard_spec("t", json::parse(b.charts));
      // Reached only when the spec was accepted, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << b.charts;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
  // `dashboard_spec` is not given the table and cannot know its columns, so an unknown column has
  // to be caught when the points are computed.
  EXPECT_THROW(
      chart_points(
          t, dashboard_spec("t", json::parse(R"([{"type":"bar","x":"Mês"}])")).charts.front()),
      std::invalid_argument);
}

// The page is escaped first, and the second step puts back only the placeholders in their literal
// form. A search for <NOME_1> then finds them, even inside an attribute.
TEST(Dashboard, MaskedValuesStayFindableForTheUsersMachine) {
  const Table t = table({{"Cliente", "Valor"}, {"<NOME_1>", "10"}, {"<NOME_2> & <b>", "5"}});
  const std::string html = dashboard_html(
      t, dashboard_spec("", json::parse(R"([{"type":"bar","x":"Cliente","y":"Valor"}])")), "c.csv");
  EXPECT_NE(html.find("&lt;NOME_1&gt;"), std::string::npos);
  const std::string masked = with_restorable_placeholders(html);
  EXPECT_EQ(masked.find("&lt;NOME_1&gt;"), std::string::npos);
  EXPECT_NE(masked.find("data-label=\"<NOME_1>\""), std::string::npos);
  // only placeholders: other markup in the data stays escaped
  EXPECT_NE(masked.find("<NOME_2> &amp; &lt;b&gt;"), std::string::npos);
}

// GoogleTest builds a new fixture for each test, so files and staged changes do not carry over
// from one to the next.
class SheetTools : public testing::ToolFixture {};

TEST_F(SheetTools, CompareAndCheckReadTheFilesAndStageNothing) {
  host.put("a.csv", "id;nome;valor\n1;Ana;10\n2;Bia;20\n");
  const auto b_xlsx =
      docs::render({docs::Format::xlsx,
                    "gerar",
                    {{"sheet_name", "B"},
                     {"data", {{"id", "nome", "valor"}, {1, "Ana", 15}, {3, "Caio", 5}}}},
                    {}},
                   std::nullopt, {})
          .bytes;
  host.put("b.xlsx", b_xlsx);
  // The ids are text in the CSV and numbers in the workbook, yet they must match as keys.
  auto out = run("sheets_compare", {{"a", "a.csv"}, {"b", "b.xlsx"}});
  ASSERT_EQ(out.status, "done") << out.result;
  EXPECT_NE(out.result.find("| 1 | alterada | 2 | 2 | valor | 10 | 15 |"), std::string::npos)
      << out.result;
  EXPECT_NE(out.result.find("| 3 | linha nova |"), std::string::npos) << out.result;
  EXPECT_NE(out.result.find("| 2 | linha removida |"), std::string::npos) << out.result;

  // The caller can name the key by its header instead of leaving the choice to the check.
  auto check = run("sheets_check", {{"path", "b.xlsx"}, {"key", "nome"}});
  ASSERT_EQ(check.status, "done") << check.result;
  EXPECT_NE(check.result.find("Nenhuma inconsistência"), std::string::npos) << check.result;
  EXPECT_TRUE(host.changes().empty());

  auto missing = run("sheets_check", {{"path", "b.xlsx"}, {"sheet", "Nada"}});
  EXPECT_EQ(missing.status, "error");
  // The error lists the sheets that do exist, so the caller can correct the name and try again.
  EXPECT_NE(missing.result.find("as abas são \"B\""), std::string::npos) << missing.result;
  EXPECT_EQ(run("sheets_check", {{"path", "nota.pdf"}}).status, "error");
}

TEST_F(SheetTools, NormalizeAndDashboardStageNewFilesOnly) {
  host.put("dados.csv", "DATA;Valor\n05/03/2024;1,5\n2024-03-06;2\n");
  auto out = run("sheets_normalize", {{"path", "dados.csv"}});
  ASSERT_EQ(out.status, "done") << out.result;
  auto changes = host.changes();
  ASSERT_EQ(changes.size(), 1u);
  // With no output given, the name comes from the source file's name plus a suffix, in the same
  // folder.
  EXPECT_EQ(changes[0].file_path, host.root() + "/dados_normalizada.xlsx");
  EXPECT_EQ(changes[0].detail["documento"]["tipo"], "xlsx");
  // the review shows the new sheet as it will read: dates in dd/mm/aaaa
  EXPECT_EQ(changes[0].detail["params"]["data"],
            json::parse(R"([["Data","Valor"],["05/03/2024",1.5],["06/03/2024",2.0]])"));
  EXPECT_NE(out.result.find("2 datas gravadas como datas"), std::string::npos) << out.result;
  EXPECT_EQ(host.get("dados.csv"), "DATA;Valor\n05/03/2024;1,5\n2024-03-06;2\n");
  // never over the original, nor over a file that exists
  for (const char* output : {"dados.csv", "dados_normalizada.xlsx"}) {
    auto again = run("sheets_normalize", {{"path", "dados.csv"}, {"output", output}});
    EXPECT_EQ(again.status, "error") << output;
  }

  auto dash =
      run("dashboard_generate",
          {{"path", "dados.csv"}, {"charts", {{{"type", "bar"}, {"x", "DATA"}, {"y", "Valor"}}}}});
  ASSERT_EQ(dash.status, "done") << dash.result;
  // `changes` is a copy taken earlier and has to be fetched again. A size of 2 also shows that the
  // two refused runs staged nothing.
  changes = host.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].file_path, host.root() + "/dados_dashboard.html");
  EXPECT_EQ(host.get("dados_dashboard.html"), changes[1].file_content);
  EXPECT_NE(changes[1].file_content.find("<svg"), std::string::npos);
  EXPECT_EQ(changes[1].detail["params"]["elementos"], json::array({"barras: Valor"}));
  auto bad = run("dashboard_generate", {{"path", "dados.csv"},
                                        {"output", "x.html"},
                                        {"charts", {{{"type", "bar"}, {"x", "Nada"}}}}});
  EXPECT_EQ(bad.status, "error");
  EXPECT_NE(bad.result.find("as colunas são: DATA, Valor"), std::string::npos) << bad.result;
  // The failed call leaves no partial change behind, although it was given a new output name.
  EXPECT_EQ(host.changes().size(), 2u);

  // in a folder under data protection the masked names stay restorable
  host.protected_root = true;
  host.put("nomes.csv", "nome;valor\n<NOME_1>;3\n");
  ASSERT_EQ(
      run("dashboard_generate",
          {{"path", "nomes.csv"}, {"charts", {{{"type", "bar"}, {"x", "nome"}, {"y", "valor"}}}}})
          .status,
      "done");
  // The same page content would be escaped in an ordinary folder; the flag set on the host is what
  // makes the tool restore the placeholders.
  EXPECT_EQ(host.changes().back().file_content.find("&lt;NOME_1&gt;"), std::string::npos);
  EXPECT_NE(host.changes().back().file_content.find("data-label=\"<NOME_1>\""), std::string::npos);
}

}  // namespace
}  // namespace zavo::engine::detail
