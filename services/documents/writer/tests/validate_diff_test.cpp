/*
 * Checks validate, which judges one document, and document_diff, which lists what differs between
 * two. Most faulty inputs start from a good document with one part replaced through
 * test::with_part, so a single fault is under test at a time. Faults land in problems and clear
 * ok, while doubts land in warnings and leave ok true.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using nlohmann::json;
using test::part;

// Looks for a fragment, so a test need not repeat the whole message; an empty list mentions
// nothing.
bool mentions(const std::vector<std::string>& texts, const std::string& needle) {
  for (const auto& t : texts)
    if (t.find(needle) != std::string::npos) return true;
  return false;
}

TEST(Validate, AnUnfilledTemplateListsItsFields) {
  const auto check = validate(Format::docx, test::fixture("laudo_modelo.docx"));
  EXPECT_FALSE(check.ok);
  // Ten equals the seven plain values plus the three per item that the fill tests supply. Both
  // marker styles count, and fields in the header are reported under the name of its part.
  EXPECT_EQ(check.unfilled.size(), 10u);
  EXPECT_TRUE(mentions(check.problems, "texto: campo não preenchido {{cliente}}"));
  EXPECT_TRUE(mentions(check.problems, "texto: campo não preenchido <<data_vistoria>>"));
  EXPECT_TRUE(mentions(check.problems, "header1.xml: campo não preenchido {{numero}}"));
}

TEST(Validate, PackageFaultsAreFound) {
  const std::string docx = docx_generate(json{{"title", "x"}}, {});
  struct Case {
    std::string bytes;
    std::string problem;
  };
  std::string rels = part(docx, "word/_rels/document.xml.rels");
  // Inserted before the closing tag so that the XML stays well formed and the absent image is the
  // sole fault. The target is relative to word/, hence word/media/falta.png in the message.
  rels.insert(
      rels.find("</Relationships>"),
      R"(<Relationship Id="rIdX" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/falta.png"/>)");
  const std::vector<Case> cases = {
      {"nada disso", "não é um documento do Office válido"},
      {test::with_part(docx, "word/document.xml", "<w:document><w:body></w:document>"),
       "word/document.xml: XML inválido"},
      {test::with_part(docx, "word/_rels/document.xml.rels", rels),
       "a relação rIdX aponta para word/media/falta.png, que não existe"},
      {test::with_part(docx, "word/extra.bin", "x"),
       "a parte word/extra.bin não tem tipo declarado"},
      {test::fixture("planilha_vendas.xlsx"), "não é um documento do Word"},
  };
  for (const auto& c : cases) {
    // Even bytes that are no package come back as a problem in the result, so no exception is
    // expected here.
    const auto check = validate(Format::docx, c.bytes);
    EXPECT_FALSE(check.ok) << c.problem;
    EXPECT_TRUE(mentions(check.problems, c.problem))
        << c.problem << "\ngot: " << (check.problems.empty() ? "" : check.problems.front());
  }
}

TEST(Validate, FormulasMustPointAtSheetsThatExist) {
  const std::string xlsx = test::fixture("planilha_vendas.xlsx");
  std::string resumo = part(xlsx, "xl/worksheets/sheet2.xml");
  const auto at = resumo.find("SUM(Dados!C2:C4)");
  ASSERT_NE(at, std::string::npos);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SUM(Vendas!C2:C4)",
       "Resumo!B1: a fórmula =SUM(Vendas!C2:C4) aponta para a aba 'Vendas', que não existe"},
      {"SUM(#REF!)+1", "Resumo!B1: a fórmula =SUM(#REF!)+1 tem uma referência quebrada (#REF!)"},
  };
  for (const auto& [formula, problem] : cases) {
    std::string broken = resumo;
    // 16 is the length of SUM(Dados!C2:C4). The position stays right for each case because the
    // replacement is made in a fresh copy of resumo.
    broken.replace(at, 16, formula);
    const auto check =
        validate(Format::xlsx, test::with_part(xlsx, "xl/worksheets/sheet2.xml", broken));
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(mentions(check.problems, problem))
        << (check.problems.empty() ? "" : check.problems.front());
  }
  // A reference past the data is legal, worth a look.
  std::string far = resumo;
  // The sheet exists, so the formula is valid; Z9 merely lies outside the filled cells and earns a
  // warning.
  far.replace(at, 16, "SUM(Dados!C2:C40)+Dados!Z9");
  const auto check = validate(Format::xlsx, test::with_part(xlsx, "xl/worksheets/sheet2.xml", far));
  EXPECT_TRUE(check.ok);
  EXPECT_TRUE(mentions(check.warnings, "aponta para Dados!Z9, fora da área com dados"));
  // The untouched fixture passes, which shows that the failures above come from the replaced
  // formulas.
  EXPECT_TRUE(validate(Format::xlsx, xlsx).ok);
}

TEST(DocumentDiff, AFilledTemplateShowsItsParagraphsAndRowsBeforeAndAfter) {
  const std::string original = test::fixture("laudo_modelo.docx");
  json values =
      json::parse(R"J({"numero": "7", "empresa": "E", "cliente": "Maria", "data_vistoria": "1",
    "local": "L", "observacoes": "O", "responsavel": "R",
    "itens": [{"nome": "A", "situacao": "B", "valor": 1}, {"nome": "C", "situacao": "D", "valor": 2}]})J");
  const auto filled = docx_fill_template(original, values);
  const json diff = document_diff(Format::docx, original, filled.bytes);
  // Compares whole entries, so the place, the old text and the new text must all match.
  const auto has = [&](const json& entry) {
    return std::find(diff.begin(), diff.end(), entry) != diff.end();
  };
  EXPECT_TRUE(has(
      {{"where", "parágrafo 2"}, {"before", "Cliente: {{cliente}}"}, {"after", "Cliente: Maria"}}))
      << diff.dump(1);
  EXPECT_TRUE(has(
      {{"where", "tabela 1, linha 2, coluna 1"}, {"before", "{{itens.nome}}"}, {"after", "A"}}));
  EXPECT_TRUE(has({{"where", "tabela 1, linha 3, coluna 3"}, {"before", ""}, {"after", "2"}}));
  EXPECT_TRUE(has({{"where", "cabeçalho"},
                   {"before", "Laudo técnico nº {{numero}}"},
                   {"after", "Laudo técnico nº 7"}}));
  // Unchanged paragraphs are not listed.
  for (const auto& e : diff) EXPECT_NE(e["before"], e["after"]);
  EXPECT_TRUE(document_diff(Format::docx, original, original).empty());
}

TEST(DocumentDiff, ALongListIsCutWithACount) {
  // A header and 50 rows: A2 holds 0, A3 holds 1, and so on to 49 in A51.
  json data = json::array({json::array({"n"})});
  for (int i = 0; i < 50; ++i) data.push_back({i});
  const std::string before = xlsx_generate({{"data", data}});
  json edits = {{"cells", json::array()}};
  // Cell A(i) goes from i - 2 to i * 10, so all 50 change; A2 goes from 0 to 20.
  for (int i = 2; i <= 51; ++i)
    edits["cells"].push_back({{"cell", "A" + std::to_string(i)}, {"value", i * 10}});
  const auto after = xlsx_edit(before, edits);
  const json diff = document_diff(Format::xlsx, before, after.bytes, 10);
  // The limit of 10 keeps ten entries and adds one that counts the rest: 50 - 10 = 40.
  ASSERT_EQ(diff.size(), 11u);
  EXPECT_EQ(diff[0], (json{{"where", "Sheet1!A2"}, {"before", "0"}, {"after", "20"}}));
  EXPECT_EQ(diff[10]["after"], "e mais 40 alterações");
}

}  // namespace
}  // namespace zavo::documents
