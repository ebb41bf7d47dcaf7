/*
 * Tests for listing and filling the fields of Word templates, written as {{name}}, as <<name>> or
 * as content controls. Most tests start from the laudo_modelo.docx fixture and laudo_values,
 * change one value, fill the template and look at both the returned report and the XML of the
 * result. Content controls use a small document assembled in code. Filled output also goes through
 * validate in several tests, so the writer and the checker have to agree on what counts as an
 * unfilled field.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "support.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using nlohmann::json;
using test::count;
using test::part;

// A complete set for the fixture: no field is left over and no value goes unused. Tests copy it
// and alter single entries, so a new key here would show up in result.unused.
json laudo_values() {
  return json::parse(R"J({
    "numero": "2024-017",
    "empresa": "Vistorias Paulistas",
    "cliente": "Maria Souza",
    "data_vistoria": "12/03/2024",
    "local": "Rua das Flores, 100",
    "observacoes": "Sem riscos imediatos.",
    "responsavel": "Eng. João Lima",
    "itens": [
      {"nome": "Fachada", "situacao": "Fissuras", "valor": 1500.5},
      {"nome": "Calha", "situacao": "Entupida", "valor": 320},
      {"nome": "Telhado", "situacao": "OK", "valor": 0}
    ]
  })J");
}

std::string body_text(const std::string& docx, const std::string& part_name = "word/document.xml") {
  pugi::xml_document doc;
  doc.load_string(part(docx, part_name).c_str());
  std::string text;
  // Joins the text of a paragraph's runs, so a field or value split over several runs can be
  // searched as one string. The newline after each paragraph lets a test also check that nothing
  // follows, as in "Cliente: Maria Souza\n".
  for (auto p : doc.select_nodes("//w:p")) {
    for (auto t : p.node().select_nodes(".//w:t")) text += t.node().text().get();
    text += "\n";
  }
  return text;
}

TEST(DocxTemplate, ListsTheFieldsOfALibreOfficeTemplateSplitOverRuns) {
  const auto fields = docx_list_placeholders(test::fixture("laudo_modelo.docx"));
  std::vector<std::string> names;
  for (const auto& f : fields)
    names.push_back(f.name + " " + f.syntax + (f.list.empty() ? "" : " lista:" + f.list));
  // Fields of the body come first in reading order, then "numero" from the header and "empresa"
  // from the footer. Fields in the repeated row carry the list name both as a prefix and in
  // `list`.
  const std::vector<std::string> expected = {"cliente {{}}",
                                             "data_vistoria <<>>",
                                             "local {{}}",
                                             "itens.nome {{}} lista:itens",
                                             "itens.situacao {{}} lista:itens",
                                             "itens.valor {{}} lista:itens",
                                             "observacoes {{}}",
                                             "responsavel {{}}",
                                             "numero {{}}",
                                             "empresa {{}}"};
  EXPECT_EQ(names, expected);
}

TEST(DocxTemplate, FillsFieldsRowsHeaderAndFooterKeepingTheRest) {
  const std::string original = test::fixture("laudo_modelo.docx");
  const auto result = docx_fill_template(original, laudo_values());
  // The streamed front() is evaluated only when the expectation fails, which is when the vector
  // has an element.
  EXPECT_TRUE(result.unfilled.empty()) << result.unfilled.front();
  EXPECT_TRUE(result.unused.empty()) << result.unused.front();
  // 16 in total: five single fields in the body, three columns for each of three records, and one
  // field each in the header and footer. A field in a repeated row counts once per record.
  EXPECT_EQ(result.filled, 5 + 3 * 3 + 2);  // body, rows, header and footer

  const std::string text = body_text(result.bytes);
  EXPECT_NE(text.find("Cliente: Maria Souza\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Data da vistoria: 12/03/2024 — Local: Rua das Flores, 100\n"),
            std::string::npos);
  EXPECT_NE(text.find("Responsável técnico: Eng. João Lima\n"), std::string::npos);
  EXPECT_EQ(text.find("{{"), std::string::npos);
  EXPECT_EQ(text.find("<<"), std::string::npos);
  EXPECT_NE(body_text(result.bytes, "word/header1.xml").find("Laudo técnico nº 2024-017"),
            std::string::npos);
  EXPECT_NE(body_text(result.bytes, "word/footer1.xml").find("Emitido por Vistorias Paulistas"),
            std::string::npos);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(part(result.bytes, "word/document.xml").c_str()));
  // The field split as "{{respon" (bold) + "savel}}" (italic) takes the first run's bold.
  EXPECT_TRUE(doc.select_node("//w:r[w:rPr/w:b][w:t='Eng. João Lima']"));
  EXPECT_FALSE(doc.select_node("//w:r[w:rPr/w:i][w:t='']"));  // the emptied run is gone
  // The row repeated per record, in order, between the header and the end.
  auto rows = doc.select_nodes("//w:tbl/w:tr");
  // The header row plus one row per record; the template row itself must not remain as a fifth.
  ASSERT_EQ(rows.size(), 4u);
  // All three predicates apply to the same row, so values mixed between records would not match.
  EXPECT_TRUE(doc.select_node(
      "//w:tbl/w:tr[2][w:tc[1]//w:t='Fachada'][w:tc[2]//w:t='Fissuras'][w:tc[3]//w:t='1500.5']"));
  EXPECT_TRUE(doc.select_node("//w:tbl/w:tr[3][w:tc[1]//w:t='Calha'][w:tc[3]//w:t='320']"));
  EXPECT_TRUE(doc.select_node("//w:tbl/w:tr[4][w:tc[1]//w:t='Telhado'][w:tc[3]//w:t='0']"));
  // "{{" + red "itens.sit" + "uacao}}": the value is in the plain "{{" run, the red run
  // (all inside the field) is gone; the cells keep their borders.
  EXPECT_TRUE(doc.select_node("//w:tbl/w:tr[2]/w:tc[2]//w:r[not(w:rPr/w:color)][w:t='Fissuras']"));
  EXPECT_FALSE(doc.select_node("//w:tbl/w:tr[2]/w:tc[2]//w:r[w:rPr/w:color]"));
  // The last row is a copy made for the third record, and its three cells must still have the
  // borders of the template row.
  EXPECT_EQ(doc.select_nodes("//w:tbl/w:tr[4]/w:tc/w:tcPr/w:tcBorders").size(), 3u);
  // Parts without fields are the template's own bytes.
  for (const char* same :
       {"word/styles.xml", "word/settings.xml", "word/fontTable.xml", "docProps/core.xml"})
    EXPECT_EQ(part(result.bytes, same), part(original, same)) << same;

  EXPECT_TRUE(validate(Format::docx, result.bytes).ok);
}

TEST(DocxTemplate, MissingValuesAreReportedAndTheirFieldsLeft) {
  json values = laudo_values();
  values.erase("observacoes");
  // Only the second record loses the value. The report names the field as "itens.situacao",
  // without an index, so it does not tell which record lacked it.
  values["itens"][1].erase("situacao");
  values["sobra"] = "x";
  const auto result = docx_fill_template(test::fixture("laudo_modelo.docx"), values);
  EXPECT_EQ(result.unfilled, (std::vector<std::string>{"itens.situacao", "observacoes"}));
  EXPECT_EQ(result.unused, std::vector<std::string>{"sobra"});
  EXPECT_NE(body_text(result.bytes).find("Observações: {{observacoes}}"), std::string::npos);

  const auto check = validate(Format::docx, result.bytes);
  // The same result that fills without throwing fails validation, because the markers left in the
  // text are found again from the bytes alone.
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.unfilled, (std::vector<std::string>{"itens.situacao", "observacoes"}));
}

TEST(DocxTemplate, AnEmptyListRemovesTheRow) {
  json values = laudo_values();
  // An empty list is a value that was given, unlike an absent key: the template row goes, only the
  // header row stays, and its fields are not reported as unfilled.
  values["itens"] = json::array();
  const auto result = docx_fill_template(test::fixture("laudo_modelo.docx"), values);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(part(result.bytes, "word/document.xml").c_str()));
  EXPECT_EQ(doc.select_nodes("//w:tbl/w:tr").size(), 1u);
  EXPECT_TRUE(result.unfilled.empty());
}

TEST(DocxTemplate, LineBreaksInAValueBecomeBreaksInTheRun) {
  json values = laudo_values();
  values["observacoes"] = "linha 1\nlinha 2";
  const auto result = docx_fill_template(test::fixture("laudo_modelo.docx"), values);
  // The newline cannot stay inside w:t, where Word would show it as a space, so the text is split
  // around a w:br in the same run. xml:space="preserve" keeps spaces at the edges of the pieces.
  // The exact match also relies on the part being saved without indentation.
  EXPECT_NE(
      part(result.bytes, "word/document.xml")
          .find(
              R"(<w:t xml:space="preserve">Observações: linha 1</w:t><w:br/><w:t xml:space="preserve">linha 2</w:t>)"),
      std::string::npos);
}

// A Word document with two content controls: one run-level, tagged and
// showing its prompt; one block-level named only by its title.
std::string controls_document() {
  // The generated document supplies a complete package; its own body is then replaced, so the
  // title does not reach the tests.
  const std::string base = docx_generate(json{{"title", "Modelo"}}, {});
  // The first control has a prompt split over two runs, a placeholder style, a prompt flag and a
  // data binding, which are the things filling has to clear. The second has bold text, which
  // filling has to keep.
  const std::string body = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>
<w:p><w:r><w:t xml:space="preserve">Cliente: </w:t></w:r><w:sdt><w:sdtPr><w:alias w:val="Nome do cliente"/><w:tag w:val="cliente"/><w:showingPlcHdr/><w:dataBinding w:xpath="/root/cliente" w:storeItemID="{1}"/></w:sdtPr><w:sdtContent><w:r><w:rPr><w:rStyle w:val="PlaceholderText"/></w:rPr><w:t>Clique aqui</w:t></w:r><w:r><w:t> para digitar</w:t></w:r></w:sdtContent></w:sdt></w:p>
<w:sdt><w:sdtPr><w:alias w:val="Cidade"/></w:sdtPr><w:sdtContent><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>cidade aqui</w:t></w:r></w:p></w:sdtContent></w:sdt>
<w:sectPr/></w:body></w:document>)";
  return test::with_part(base, "word/document.xml", body);
}

TEST(DocxTemplate, ContentControlsAreListedAndFilled) {
  const std::string docx = controls_document();
  const auto fields = docx_list_placeholders(docx);
  ASSERT_EQ(fields.size(), 2u);
  // The control also has the alias "Nome do cliente"; the tag wins when both are there, and the
  // alias serves as the name when there is no tag.
  EXPECT_EQ(fields[0].name, "cliente");
  EXPECT_EQ(fields[0].syntax, "controle");
  EXPECT_EQ(fields[1].name, "Cidade");

  const auto result = docx_fill_template(docx, {{"cliente", "Ana Prado"}, {"Cidade", "Campinas"}});
  EXPECT_EQ(result.filled, 2);
  EXPECT_TRUE(result.unfilled.empty());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(part(result.bytes, "word/document.xml").c_str()));
  auto first = doc.select_node("(//w:sdt)[1]").node();
  // With this flag left in, Word would go on treating the filled text as a prompt.
  EXPECT_FALSE(first.child("w:sdtPr").child("w:showingPlcHdr"));
  // A bound control is refreshed from its data store when Word opens the file, which could replace
  // the value just written.
  EXPECT_FALSE(first.child("w:sdtPr").child("w:dataBinding"));
  // The two prompt runs become one; otherwise " para digitar" would remain after the name.
  EXPECT_EQ(first.select_nodes(".//w:t").size(), 1u);
  EXPECT_STREQ(first.select_node(".//w:t").node().text().get(), "Ana Prado");
  EXPECT_FALSE(first.select_node(".//w:rStyle"));
  EXPECT_TRUE(doc.select_node("(//w:sdt)[2]//w:r[w:rPr/w:b][w:t='Campinas']"));
  EXPECT_TRUE(validate(Format::docx, result.bytes).warnings.empty());
}

TEST(DocxTemplate, BadValuesAndNonTemplatesAreRefused) {
  const std::string docx = test::fixture("laudo_modelo.docx");
  // In nlohmann's brace syntax {{"nome", "x"}} becomes an object, while {"Fachada"} becomes a list
  // of one text. The last case therefore fails on its element, not on "itens" itself.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "values deve ser um objeto (veio lista)"},
      {{{"cliente", {{"nome", "x"}}}},
       "values.cliente deve ser um texto, número ou booleano (veio objeto)"},
      {{{"itens", {"Fachada"}}}, "values.itens[0] deve ser um objeto (veio texto)"},
  };
  for (const auto& [values, message] : cases) {
    try {
      docx_fill_template(docx, values);
      ADD_FAILURE() << "accepted: " << values.dump();
    } catch (const WriterError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(docx_list_placeholders("isto não é um documento"), WriterError);
  // A spreadsheet is also a ZIP package with XML parts, so being able to open the archive is not
  // enough to be accepted as a template.
  EXPECT_THROW(docx_list_placeholders(test::fixture("planilha_vendas.xlsx")), WriterError);
}

}  // namespace
}  // namespace zavo::documents
