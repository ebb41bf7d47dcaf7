/*
 * Checks xlsx_generate, which builds a workbook from JSON, and xlsx_edit, which changes an
 * existing one. Results are read in two ways: through detail::Workbook for the text a cell shows,
 * and through pugixml on the raw parts for what is stored, such as types, styles and widths. The
 * edit tests start from the same fixture, whose sheet Resumo sums a column of Dados, so they can
 * tell which stored results must go and which must stay. Refusals are compared by a fragment of
 * the WriterError message.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>

#include "support.hpp"
#include "workbook.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using nlohmann::json;
using test::part;

// Every non-empty cell of every sheet as "Aba!A1" → the text it shows.
std::map<std::string, std::string> cells(const std::string& xlsx) {
  // A formula cell gives its formula and not its stored result. Empty cells have no entry, so
  // contains tells whether a cell is filled, and at throws, failing the test, when an expected
  // cell is absent.
  detail::Workbook wb(xlsx);
  std::map<std::string, std::string> out;
  for (const auto& sheet : wb.sheets())
    for (const auto& [a1, text] : wb.cells(sheet)) out[sheet.name + "!" + a1] = text;
  return out;
}

pugi::xml_node cell(pugi::xml_document& doc, const std::string& a1) {
  // The node belongs to doc, which must outlive it. When no cell matches, the node is null and its
  // attributes and children read as empty.
  return doc.select_node(("//c[@r='" + a1 + "']").c_str()).node();
}

json sales() {
  // The columns supply the header, so the first entry of "rows" lands in row 2 of the sheet. The
  // values mix ISO and day-first dates, a number written as text, booleans, a null and both ways
  // in which "=" may appear.
  return json::parse(R"J({"sheets": [
    {"name": "Vendas",
     "columns": [{"header": "Data", "type": "date"}, {"header": "Cliente", "width": 30},
                 {"header": "Valor", "type": "number", "format": "#,##0.00"}, {"header": "Pago"}, "Código"],
     "rows": [["2024-03-31", "Acme", 1500.5, true, "=A1"],
              ["15/04/2024", "Beta", "1.234,56", false, 7],
              [{"date": "2024-05-02T14:30"}, "Gama", {"formula": "=SUM(C2:C3)"}, null, "007"]]},
    {"name": "Resumo", "rows": [["Total", "Clientes"], [{"formula": "=SUM(Vendas!C2:C4)"}, {"formula": "=COUNTA('Vendas'!B2:B4)"}]]}
  ]})J");
}

TEST(XlsxGenerate, TypedCellsHeaderAndWidths) {
  const std::string xlsx = xlsx_generate(sales());
  const auto c = cells(xlsx);
  EXPECT_EQ(c.at("Vendas!A1"), "Data");
  EXPECT_EQ(c.at("Vendas!A2"), "31/03/2024");  // a real date: a number with a date format
  EXPECT_EQ(c.at("Vendas!A3"), "15/04/2024");
  EXPECT_EQ(c.at("Vendas!A4"), "02/05/2024 14:30");
  // The column is of type number, so the text "1.234,56" is parsed and stored as a number.
  EXPECT_EQ(c.at("Vendas!C3"), "1234.56");
  EXPECT_EQ(c.at("Vendas!C4"), "=SUM(C2:C3)");
  EXPECT_EQ(c.at("Vendas!D2"), "VERDADEIRO");
  EXPECT_EQ(c.at("Vendas!E2"), "=A1");  // text that looks like a formula stays text
  // Column E has no type, so the text "007" keeps its zeros, while the 7 above it is stored as a
  // number.
  EXPECT_EQ(c.at("Vendas!E4"), "007");
  EXPECT_FALSE(c.contains("Vendas!D4"));
  EXPECT_EQ(c.at("Resumo!A1"), "Total");  // without columns the first row is the header
  EXPECT_EQ(c.at("Resumo!A2"), "=SUM(Vendas!C2:C4)");

  pugi::xml_document sheet;
  ASSERT_TRUE(sheet.load_string(part(xlsx, "xl/worksheets/sheet1.xml").c_str()));
  // The file holds the serial number; the day and month seen above come from the cell's format.
  EXPECT_EQ(std::string(cell(sheet, "A2").child_value("v")), "45382");
  EXPECT_TRUE(cell(sheet, "C2").child("v"));
  EXPECT_STREQ(cell(sheet, "D2").attribute("t").value(), "b");
  EXPECT_STREQ(cell(sheet, "E2").attribute("t").value(), "inlineStr");
  EXPECT_STREQ(cell(sheet, "E3").attribute("t").value(), "");  // 7 is a number
  EXPECT_TRUE(sheet.select_node("//pane[@ySplit='1'][@state='frozen']"));
  // The filter covers the header and the three data rows across the five columns.
  EXPECT_TRUE(sheet.select_node("//autoFilter[@ref='A1:E4']"));
  // The stored width includes the cell's padding, so the 30 asked for ends up slightly above 30.5.
  EXPECT_TRUE(sheet.select_node("//col[@min='2'][@max='2'][@width>30.5][@width<31]"));
  auto date_col = sheet.select_node("//col[@min='1'][@max='1']").node();
  // No width was given for this column, so the writer picks one; 12 leaves room for the ten
  // characters of a date.
  EXPECT_GE(date_col.attribute("width").as_double(), 12);
  // The header's style is bold.
  const std::string styles = part(xlsx, "xl/styles.xml");
  EXPECT_NE(styles.find("<b/>"), std::string::npos);
  EXPECT_NE(styles.find("dd/mm/yyyy"), std::string::npos);
  EXPECT_NE(styles.find("#,##0.00"), std::string::npos);

  const auto check = validate(Format::xlsx, xlsx);
  EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
}

TEST(XlsxGenerate, OneSheetShorthandAndRowsOfObjects) {
  const std::string shorthand =
      xlsx_generate(json::parse(R"J({"sheet_name": "Dados", "data": [["a", "b"], [1, 2]]})J"));
  auto c = cells(shorthand);
  EXPECT_EQ(c.at("Dados!A1"), "a");
  EXPECT_EQ(c.at("Dados!B2"), "2");
  // With rows of objects the keys become the header. Rui has no "nota", so B3 stays empty and the
  // later columns need no filler.
  const std::string objects = xlsx_generate(json::parse(
      R"J({"sheets": [{"name": "P", "rows": [{"nome": "Ana", "nota": 9}, {"nome": "Rui"}]}]})J"));
  c = cells(objects);
  EXPECT_EQ(c.at("P!A1"), "nome");
  EXPECT_EQ(c.at("P!B2"), "9");
  EXPECT_EQ(c.at("P!A3"), "Rui");
  EXPECT_FALSE(c.contains("P!B3"));
}

TEST(XlsxGenerate, BadContentIsRefusedWithTheFieldAtFault) {
  json many = json::array();
  // The loop includes 100000, which makes 100001 rows, one more than the limit.
  for (int i = 0; i <= 100000; ++i) many.push_back({i});
  // In these braces a list of pairs that each start with a string becomes a JSON object, and other
  // lists become arrays. The positions in the messages count from zero and include the header row,
  // so rows[1][0] is the first cell below the header. Sheet names clash regardless of case, as 'A'
  // and 'a' show. "31-03-2024" fails for its layout and "30/02/2024" for a day that does not
  // exist.
  const std::vector<std::pair<json, std::string>> cases = {
      {"texto", "content deve ser um objeto (veio texto)"},
      {json::object(), "content precisa de \"sheets\""},
      {{{"sheets", json::array()}}, "sheets está vazio"},
      {{{"sheets", {{{"name", "A"}, {"rows", {{1}, "x"}}}}}},
       "sheets[0].rows[1] deve ser uma lista de células (veio texto)"},
      {{{"sheets", {{{"name", "A"}, {"rows", many}}}}},
       "sheets[0].rows tem 100001 itens; o limite é 100000"},
      {{{"sheets", {{{"name", "A"}}, {{"name", "a"}}}}}, "há duas abas com o nome 'a'"},
      {{{"sheets", {{{"name", "A/B"}}}}}, "sheets[0]: nome de aba inválido 'A/B'"},
      {{{"sheets", {{{"columns", {{{"type", "date"}}}}, {"rows", {{"Data"}, {"31-03-2024"}}}}}}},
       "sheets[0].rows[1][0]: data inválida '31-03-2024'"},
      {{{"sheets", {{{"columns", {{{"type", "date"}}}}, {"rows", {{"Data"}, {"30/02/2024"}}}}}}},
       "data inválida '30/02/2024'"},
      {{{"sheets", {{{"columns", {{{"type", "moeda"}}}}}}}}, "sheets[0].columns[0].type deve ser"},
      {{{"sheets", {{{"columns", {{{"type", "number"}}}}, {"rows", {{"Valor"}, {"doze"}}}}}}},
       "número inválido 'doze'"},
      {json::parse(R"J({"sheets": [{"name": "A", "rows": [["x"], [{"formula": "=Outra!A1"}]]}]})J"),
       "sheets[0].rows[1][0].formula aponta para a aba 'Outra', que não existe"},
      {json::parse(
           R"J({"sheets": [{"rows": [["x"], [{"formula": "=A1", "date": "2024-01-01"}]]}]})J"),
       "deve ter só \"formula\" ou só \"date\""},
      {json::parse(R"J({"sheets": [{"rows": [["x"], [{"valor": 1}]]}]})J"),
       "campo desconhecido em sheets[0].rows[1][0]: 'valor'"},
      {json::parse(R"J({"sheets": [{"rows": [[[]]]}]})J"),
       "sheets[0].rows[0][0] deve ser um texto, número ou booleano (veio lista)"},
  };
  for (const auto& [content, message] : cases) {
    try {
      xlsx_generate(content);
      // Records the failure without leaving the loop, so the remaining cases still run. The dump
      // is cut because one case holds 100001 rows.
      ADD_FAILURE() << "accepted: " << content.dump().substr(0, 200);
    } catch (const WriterError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << message;
    }
  }
}

json normalise() {
  // A date may be marked by "type" on the edit or by a "date" object as the value. "dados" in
  // lower case must still find the sheet Dados.
  return json::parse(R"J({
    "cells": [
      {"sheet": "Dados", "cell": "B2", "value": "31/03/2024", "type": "date"},
      {"sheet": "Dados", "cell": "B3", "value": "2024-04-02", "type": "date"},
      {"sheet": "Dados", "cell": "B4", "value": {"date": "15/04/2024"}},
      {"sheet": "dados", "cell": "A1", "value": "Cliente"}
    ],
    "add_columns": [{"sheet": "Dados", "header": "Com imposto", "formula": "=C{row}*1.1", "width": 16}],
    "add_sheets": [{"name": "Notas", "rows": [["Revisado", true], ["Linhas", {"formula": "=COUNTA(Dados!A2:A4)"}]]}],
    "column_widths": [{"sheet": "Dados", "column": "B", "width": 12}]
  })J");
}

TEST(XlsxEdit, NormalisesDatesAndColumnsKeepingTheOtherSheetAndItsFormula) {
  const std::string original = test::fixture("planilha_vendas.xlsx");
  const auto result = xlsx_edit(original, normalise());
  const auto c = cells(result.bytes);
  EXPECT_EQ(c.at("Dados!A1"), "Cliente");
  EXPECT_EQ(c.at("Dados!B2"), "31/03/2024");
  EXPECT_EQ(c.at("Dados!B3"), "02/04/2024");
  EXPECT_EQ(c.at("Dados!B4"), "15/04/2024");
  EXPECT_EQ(c.at("Dados!D1"), "Com imposto");
  // {row} is replaced row by row, so D2 reads C2 and D4 reads C4. The data ends at row 4, hence no
  // D5.
  EXPECT_EQ(c.at("Dados!D2"), "=C2*1.1");
  EXPECT_EQ(c.at("Dados!D4"), "=C4*1.1");
  EXPECT_FALSE(c.contains("Dados!D5"));
  EXPECT_EQ(c.at("Notas!A1"), "Revisado");
  EXPECT_EQ(c.at("Notas!B2"), "=COUNTA(Dados!A2:A4)");
  // The second sheet keeps its formula; its stored result, computed from the
  // old dates and values, goes. The shared strings are untouched.
  EXPECT_EQ(c.at("Resumo!B1"), "=SUM(Dados!C2:C4)");
  pugi::xml_document resumo;
  ASSERT_TRUE(resumo.load_string(part(result.bytes, "xl/worksheets/sheet2.xml").c_str()));
  // Without a stored value the old total cannot be shown as if it were current.
  EXPECT_FALSE(cell(resumo, "B1").child("v"));
  EXPECT_STREQ(cell(resumo, "A1").attribute("s").value(), "1");
  EXPECT_EQ(part(result.bytes, "xl/sharedStrings.xml"), part(original, "xl/sharedStrings.xml"));

  pugi::xml_document sheet;
  ASSERT_TRUE(sheet.load_string(part(result.bytes, "xl/worksheets/sheet1.xml").c_str()));
  EXPECT_EQ(std::string(cell(sheet, "B2").child_value("v")), "45382");
  // The added header takes the style of the header beside it.
  EXPECT_STREQ(cell(sheet, "D1").attribute("s").value(), cell(sheet, "C1").attribute("s").value());
  // The declared area has to grow with the new column D.
  EXPECT_STREQ(sheet.select_node("//dimension").node().attribute("ref").value(), "A1:D4");
  // Only B gets a new width, so a range that spans several columns is cut up: A and C keep more
  // than 17 and B takes 12.
  EXPECT_TRUE(sheet.select_node("//col[@min='2'][@max='2'][@width='12']"));
  EXPECT_TRUE(sheet.select_node("//col[@min='1'][@max='1'][@width>17]"));  // the old range split
  EXPECT_TRUE(sheet.select_node("//col[@min='3'][@max='3'][@width>17]"));
  EXPECT_TRUE(sheet.select_node("//col[@min='4'][@max='4'][@width='16']"));
  // The original styles stay; a date style is added after them.
  pugi::xml_document styles;
  pugi::xml_document old_styles;
  ASSERT_TRUE(styles.load_string(part(result.bytes, "xl/styles.xml").c_str()));
  ASSERT_TRUE(old_styles.load_string(part(original, "xl/styles.xml").c_str()));
  // The number of old styles is also the zero-based index of the first one appended, which is why
  // B2 must point at old_xfs. The count grows by one although three cells became dates, so they do
  // not get a style each.
  const auto old_xfs = old_styles.select_nodes("//cellXfs/xf").size();
  EXPECT_EQ(styles.select_nodes("//cellXfs/xf").size(), old_xfs + 1);
  EXPECT_EQ(cell(sheet, "B2").attribute("s").as_uint(), old_xfs);
  EXPECT_TRUE(styles.select_node("//numFmt[@formatCode='dd/mm/yyyy']"));
  const std::string workbook = part(result.bytes, "xl/workbook.xml");
  // The fixture has two sheets, so the new one takes id 3. Its r:id has to name a relationship of
  // the workbook, and its part needs a content type, checked below.
  EXPECT_NE(workbook.find(R"(<sheet name="Notas" sheetId="3" r:id="rIdZavo1"/>)"),
            std::string::npos);
  // Asks the application to recalculate on opening, which fills in the results that were removed.
  EXPECT_NE(workbook.find(R"(fullCalcOnLoad="1")"), std::string::npos);
  EXPECT_NE(part(result.bytes, "[Content_Types].xml").find("/xl/worksheets/sheet3.xml"),
            std::string::npos);

  // What the review shows: the cells before and after.
  const json b3 = {{"where", "Dados!B3"}, {"before", "2024-04-02"}, {"after", "02/04/2024"}};
  const json a1 = {{"where", "Dados!A1"}, {"before", "cliente"}, {"after", "Cliente"}};
  EXPECT_NE(std::find(result.changes.begin(), result.changes.end(), b3), result.changes.end())
      << result.changes.dump(1);
  EXPECT_NE(std::find(result.changes.begin(), result.changes.end(), a1), result.changes.end());
  // A1 comes first although it was the last of the cell edits, so changes do not follow the order
  // of the request.
  EXPECT_EQ(result.changes.front(),
            (json{{"where", "Dados!A1"}, {"before", "cliente"}, {"after", "Cliente"}}));

  const auto check = validate(Format::xlsx, result.bytes);
  EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
}

TEST(XlsxEdit, DropsTheCalculationChain) {
  std::string xlsx = test::fixture("planilha_vendas.xlsx");
  // A calculation chain lists the cells with formulas. To belong to the package it needs three
  // things: the part, a relationship from the workbook and a content type, added one after the
  // other here.
  xlsx = test::with_part(
      xlsx, "xl/calcChain.xml",
      R"(<?xml version="1.0"?><calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B1" i="2"/></calcChain>)");
  std::string rels = part(xlsx, "xl/_rels/workbook.xml.rels");
  rels.insert(
      rels.find("</Relationships>"),
      R"(<Relationship Id="rIdCalc" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)");
  xlsx = test::with_part(xlsx, "xl/_rels/workbook.xml.rels", rels);
  std::string types = part(xlsx, "[Content_Types].xml");
  types.insert(
      types.find("</Types>"),
      R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)");
  xlsx = test::with_part(xlsx, "[Content_Types].xml", types);
  // Proves that the prepared workbook is valid, so a later failure can be blamed on the edit.
  ASSERT_TRUE(validate(Format::xlsx, xlsx).ok);

  const auto result = xlsx_edit(xlsx, {{"cells", {{{"cell", "C2"}, {"value", 10}}}}});
  // All three traces must go together: a relationship or a type entry left behind would name a
  // part that is gone.
  EXPECT_FALSE(test::has_part(result.bytes, "xl/calcChain.xml"));
  EXPECT_EQ(part(result.bytes, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(part(result.bytes, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(cells(result.bytes).at("Dados!C2"), "10");  // no sheet named: the first
  EXPECT_TRUE(validate(Format::xlsx, result.bytes).ok);
}

TEST(XlsxEdit, SheetsThatReadNoChangeKeepTheirBytes) {
  const std::string original = test::fixture("planilha_vendas.xlsx");
  // Resumo reads Dados; Dados reads nothing: an edit of Resumo leaves Dados as it was.
  const auto result =
      xlsx_edit(original, {{"cells", {{{"sheet", "Resumo"}, {"cell", "A1"}, {"value", "Soma"}}}}});
  // Compares bytes and not parsed XML, so merely loading and saving the sheet again with other
  // spacing would fail.
  EXPECT_EQ(part(result.bytes, "xl/worksheets/sheet1.xml"),
            part(original, "xl/worksheets/sheet1.xml"));
  pugi::xml_document resumo;
  ASSERT_TRUE(resumo.load_string(part(result.bytes, "xl/worksheets/sheet2.xml").c_str()));
  EXPECT_EQ(std::string(cell(resumo, "B1").child_value("v")),
            "1899.75");  // its inputs did not change
}

TEST(XlsxEdit, NewCellsAndRowsGoInOrder) {
  // The edits come out of order on purpose: row 3 before row 2, and C2 before A2. The file format
  // wants rows and cells in ascending order, so each one must be inserted at its place and not
  // appended.
  const auto result = xlsx_edit(test::fixture("planilha_vendas.xlsx"),
                                {{"cells",
                                  {{{"sheet", "Resumo"}, {"cell", "A3"}, {"value", "fim"}},
                                   {{"sheet", "Resumo"}, {"cell", "C2"}, {"value", 1}},
                                   {{"sheet", "Resumo"}, {"cell", "A2"}, {"value", 2}},
                                   {{"sheet", "Resumo"}, {"cell", "A1"}, {"value", nullptr}}}}});
  pugi::xml_document sheet;
  ASSERT_TRUE(sheet.load_string(part(result.bytes, "xl/worksheets/sheet2.xml").c_str()));
  std::vector<std::string> order;
  for (auto c : sheet.select_nodes("//c")) order.push_back(c.node().attribute("r").value());
  // A1 is still listed although its value was set to null: the element stays to carry the style,
  // and just the value goes.
  EXPECT_EQ(order, (std::vector<std::string>{"A1", "B1", "A2", "C2", "A3"}));
  EXPECT_FALSE(cell(sheet, "A1").child("v"));                   // emptied
  EXPECT_STREQ(cell(sheet, "A1").attribute("s").value(), "1");  // its style kept
}

TEST(XlsxEdit, BadEditsAreRefused) {
  const std::string xlsx = test::fixture("planilha_vendas.xlsx");
  std::string shared = part(xlsx, "xl/worksheets/sheet2.xml");
  // 15 is the length of the replaced opening tag. B1 becomes the cell that holds a formula shared
  // by B1:B3; overwriting it would take the formula away from the others, so the edit must be
  // refused.
  shared.replace(shared.find(R"(<f aca="false">)"), 15, R"(<f t="shared" ref="B1:B3" si="0">)");
  const std::string with_shared = test::with_part(xlsx, "xl/worksheets/sheet2.xml", shared);
  // Each case holds the workbook, the edits and a fragment of the message. Where a sheet is not
  // found, the message lists those that exist. The last case has nothing to change, yet the
  // unreadable workbook is still reported.
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {xlsx, json::object(), "edits está vazio"},
      {xlsx,
       {{"cells", {{{"sheet", "Vendas"}, {"cell", "A1"}, {"value", 1}}}}},
       "cells[0].sheet: a aba 'Vendas' não existe (abas: 'Dados', 'Resumo')"},
      {xlsx, {{"cells", {{{"cell", "1A"}, {"value", 1}}}}}, "cells[0].cell: '1A' não é uma célula"},
      {xlsx, {{"cells", {{{"cell", "A1"}}}}}, "cells[0].value é obrigatório"},
      {xlsx,
       {{"cells", {{{"cell", "A1"}, {"value", {{"formula", "=Nada!A1"}}}}}}},
       "aponta para a aba 'Nada', que não existe"},
      {xlsx,
       {{"add_sheets", {{{"name", "Dados"}}}}},
       "add_sheets[0].name: já existe uma aba 'Dados'"},
      {xlsx, {{"add_columns", {{{"sheet", "Dados"}}}}}, "add_columns[0].header é obrigatório"},
      {xlsx, {{"linhas", json::array()}}, "campo desconhecido em edits: 'linhas'"},
      {with_shared,
       {{"cells", {{{"sheet", "Resumo"}, {"cell", "B1"}, {"value", 1}}}}},
       "guarda uma fórmula usada por outras células (B1:B3)"},
      {"não é planilha", {{"cells", json::array()}}, "não é um documento do Office válido"},
  };
  for (const auto& [bytes, edits, message] : cases) {
    try {
      xlsx_edit(bytes, edits);
      ADD_FAILURE() << "accepted: " << edits.dump();
    } catch (const WriterError& e) {
      // Only WriterError is caught, so an exception of another type fails the test.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << message;
    }
  }
}

}  // namespace
}  // namespace zavo::documents
