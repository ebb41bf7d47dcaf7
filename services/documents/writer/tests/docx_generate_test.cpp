/*
 * Tests that generate Word documents from JSON content and then inspect the resulting package,
 * plus tests of the Markdown parsers on their own. The document tests unpack parts from the
 * returned bytes and check them two ways: exact substrings where the serialised form matters,
 * XPath where structure does. Refusals are compared by message, because the text names the field
 * at fault. The parser tests pin the spans and blocks returned by parse_inline and parse_blocks
 * without building a document.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "markdown.hpp"
#include "support.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using nlohmann::json;
using test::count;
using test::part;

// The counts in the report test come from this content. Its first section gives three bullets, one
// of them nested, and a two-item numbered list; the second section gives another two-item numbered
// list. The first picture has a caption and the second has none, so adding or removing an item
// here means changing those counts.
json report() {
  return json::parse(R"J({
    "title": "Relatório de Vistoria — Edifício Aurora",
    "sections": [
      {"heading": "Resumo", "body": "A vistoria encontrou **três** problemas e *uma* pendência.\n\n- fachada com fissuras\n- calha entupida\n  - lado norte\n\n1. limpar a calha\n2. tratar as fissuras"},
      {"heading": "Conclusão", "level": 2, "body": "Recomenda-se nova visita em **30 dias**.\n\n1. agendar\n2. avisar o síndico"}
    ],
    "tables": [
      {"heading": "Itens", "rows": [["Item", "Situação", "Custo"], ["Fachada", "Fissuras", 1500.5], ["Calha", "Entupida", 320]]}
    ],
    "images": [
      {"path": "foto_fachada.png", "caption": "Fachada principal"},
      {"path": "foto_telhado.jpg"}
    ]
  })J");
}

TEST(DocxGenerate, ReportHasHeadingsListsTableImagesAndPageNumbers) {
  const std::string docx = docx_generate(report(), test::fixture_images());
  const std::string body = part(docx, "word/document.xml");
  pugi::xml_document doc;
  // An assertion rather than an expectation: the XPath checks below mean nothing on a tree that
  // failed to load. pugixml matches names with their prefix as plain text, so "w:p" needs no
  // namespace set-up.
  ASSERT_TRUE(doc.load_string(body.c_str()));

  EXPECT_EQ(count(body, R"(<w:pStyle w:val="Title"/>)"), 1);
  EXPECT_EQ(count(body, R"(<w:pStyle w:val="Heading1"/>)"), 1);
  EXPECT_EQ(count(body, R"(<w:pStyle w:val="Heading2"/>)"),
            2);  // the second section and the table's heading
  // "três" bold and "uma" italic, each in a run of its own.
  auto bold = doc.select_node("//w:r[w:rPr/w:b][w:t='três']");
  auto italic = doc.select_node("//w:r[w:rPr/w:i][w:t='uma']");
  EXPECT_TRUE(bold) << body;
  EXPECT_TRUE(italic);
  EXPECT_EQ(body.find("**"), std::string::npos);
  // Bullets (numId 1, one nested) and two numbered lists with numbers of their own.
  EXPECT_EQ(doc.select_nodes("//w:p[w:pPr/w:numPr/w:numId/@w:val='1']").size(), 3u);
  // w:ilvl counts from 0, so level 1 is the nested "lado norte" and the other list items stay at
  // 0.
  EXPECT_EQ(doc.select_nodes("//w:p[w:pPr/w:numPr/w:ilvl/@w:val='1']").size(), 1u);
  EXPECT_EQ(doc.select_nodes("//w:p[w:pPr/w:numPr/w:numId/@w:val='2']").size(), 2u);
  EXPECT_EQ(doc.select_nodes("//w:p[w:pPr/w:numPr/w:numId/@w:val='3']").size(), 2u);
  const std::string numbering = part(docx, "word/numbering.xml");
  // Word goes on counting across w:num entries that share an abstract definition. The
  // startOverride is what makes the second section's list begin at 1 again instead of following
  // the first list.
  EXPECT_NE(
      numbering.find(
          R"(<w:num w:numId="3"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/>)"),
      std::string::npos);

  // The table: header row repeated on each page, three rows, the number as written.
  auto rows = doc.select_nodes("//w:tbl/w:tr");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows.first().node().child("w:trPr").child("w:tblHeader"));
  // XPath positions count from 1: row 2 is the first data row, after the header, and cell 3 is
  // "Custo". The JSON number 1500.5 must appear without padding or a change of decimal separator.
  EXPECT_TRUE(doc.select_node("//w:tbl/w:tr[2]/w:tc[3][.//w:t='1500.5']"));
  EXPECT_EQ(doc.select_nodes("//w:tbl/w:tblGrid/w:gridCol").size(), 3u);

  // Pictures: both stored, linked and sized; the caption numbered.
  EXPECT_TRUE(test::has_part(docx, "word/media/image1.png"));
  // The media name takes its extension from the image type, so foto_telhado.jpg is stored as
  // image2.jpeg. The relationship target checked below has to use the same name.
  EXPECT_TRUE(test::has_part(docx, "word/media/image2.jpeg"));
  EXPECT_EQ(part(docx, "word/media/image1.png"), test::fixture("foto_fachada.png"));
  const std::string rels = part(docx, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find(R"(Id="rIdImg1")"), std::string::npos);
  EXPECT_NE(rels.find(R"(Target="media/image2.jpeg")"), std::string::npos);
  EXPECT_TRUE(doc.select_node(
      "//w:p[w:pPr/w:pStyle/@w:val='Caption'][w:r/w:t='Figura 1: Fachada principal']"));
  // One caption for two pictures: an image without "caption" gets no caption paragraph.
  EXPECT_EQ(doc.select_nodes("//w:p[w:pPr/w:pStyle/@w:val='Caption']").size(), 1u);
  // 240×160 pixels at the file's 3780 pixels a metre (96.01 dpi): 2.54 × 1.69 inches.
  auto extent = doc.select_node("//wp:inline[wp:docPr/@id='1']/wp:extent").node();
  // Extents are in EMU, 914400 to the inch. At exactly 96 dpi the width would be 2286000, while
  // 240 / 3780 m gives about 2285714; the tolerance of 400 covers that gap of 286. For the height
  // the gap is about 190, within 300.
  EXPECT_NEAR(extent.attribute("cx").as_llong(), 240 * 914400 / 96, 400);
  EXPECT_NEAR(extent.attribute("cy").as_llong(), 160 * 914400 / 96, 300);

  const std::string footer = part(docx, "word/footer1.xml");
  // PAGE and NUMPAGES are field codes that Word evaluates for the page being shown, so the footer
  // holds the codes rather than numbers.
  EXPECT_NE(footer.find(" PAGE "), std::string::npos);
  EXPECT_NE(footer.find(" NUMPAGES "), std::string::npos);
  EXPECT_NE(body.find(R"(<w:footerReference w:type="default" r:id="rIdFooter1"/>)"),
            std::string::npos);
  EXPECT_NE(part(docx, "docProps/core.xml").find("Edifício Aurora"), std::string::npos);

  const auto check = validate(Format::docx, docx);
  // The first problem is read only when there is one, since front() on an empty vector is
  // undefined.
  EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
}

TEST(DocxGenerate, PictureWiderThanThePageIsScaledToTheTextWidth) {
  // 40 cm is 14400000 EMU, more than twice the text width, so the requested size cannot be used as
  // given.
  const json content = {{"images", {{{"path", "foto_fachada.png"}, {"width_cm", 40}}}}};
  const std::string body =
      part(docx_generate(content, test::fixture_images()), "word/document.xml");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(body.c_str()));
  auto extent = doc.select_node("//wp:extent").node();
  // In twentieths of a point, A4 is 11906 wide and 2 cm is 1134, which leaves 11906 - 2 * 1134 =
  // 9638. One such unit is 635 EMU, giving 6120130.
  EXPECT_EQ(extent.attribute("cx").as_llong(), 9638L * 635);  // A4 less 2 cm each side
  // The height shrinks by the same factor to keep the 240:160 shape: about 4080086 EMU, with 1
  // allowed for rounding.
  EXPECT_NEAR(extent.attribute("cy").as_llong(), 9638L * 635 * 160 / 240, 1);
}

TEST(DocxGenerate, RowsOfObjectsTakeTheFirstOnesKeysAsHeader) {
  const json content =
      json::parse(R"J({"tables": [{"rows": [{"nome": "Ana", "idade": 31}, {"nome": "Rui"}]}]})J");
  const std::string body = part(docx_generate(content, {}), "word/document.xml");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(body.c_str()));
  // Two records give three rows, because the header is built from the keys of the first record.
  ASSERT_EQ(doc.select_nodes("//w:tr").size(), 3u);
  EXPECT_TRUE(
      doc.select_node("//w:tr[1]/w:tc[1][.//w:t='idade']"));  // keys in object order (sorted)
  EXPECT_TRUE(doc.select_node("//w:tr[3]/w:tc[2][.//w:t='Rui']"));
  // WordprocessingML requires a paragraph in a table cell, so the cell for Rui's missing "idade"
  // must still contain one.
  EXPECT_TRUE(doc.select_node("//w:tr[3]/w:tc[1]/w:p"));  // a missing value is an empty cell
}

TEST(DocxGenerate, ControlCharactersAreDroppedAndMarkupEscaped) {
  // XML 1.0 does not allow U+0001 or U+000B even as character references, so they have to be
  // dropped, not escaped.
  const json content = {{"title", "A\x01 <b> & \"c\""}, {"sections", {{{"body", "x\x0by < z"}}}}};
  const std::string docx = docx_generate(content, {});
  EXPECT_TRUE(validate(Format::docx, docx).ok);
  const std::string body = part(docx, "word/document.xml");
  // Quotes need no escaping in element text, only in attribute values, so they are expected as
  // they are.
  EXPECT_NE(body.find("A &lt;b&gt; &amp; \"c\""), std::string::npos);
  EXPECT_EQ(body.find('\x01'), std::string::npos);
}

TEST(DocxGenerate, EmptyContentGivesAnEmptyButValidDocument) {
  const std::string docx = docx_generate(json::object(), {});
  EXPECT_TRUE(validate(Format::docx, docx).ok);
}

TEST(DocxGenerate, BadContentIsRefusedWithTheFieldAtFault) {
  json big_rows = json::array();
  // big_rows is an array, so push_back adds the pair as a two-cell row such as ["linha", 0], not
  // as a key and value.
  for (int i = 0; i < 10000; ++i) big_rows.push_back({"linha", i});
  // Each case pairs content with a piece of the expected message. Paths count from 0, so
  // "tables[0].rows[0][1]" is the second cell of the first row. In the object rows, {"b": 2} is
  // refused because the first row fixes the columns.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "content deve ser um objeto (veio lista)"},
      {{{"title", 3}}, "title deve ser um texto (veio número)"},
      {{{"sections", "texto"}}, "sections deve ser uma lista (veio texto)"},
      {{{"sections", {{{"heading", "A"}, {"body", 5}}}}},
       "sections[0].body deve ser um texto (veio número)"},
      {{{"sections", {{{"titulo", "A"}}}}}, "campo desconhecido em sections[0]: 'titulo'"},
      {{{"sections", {{{"level", 4}}}}}, "sections[0].level deve ser 1, 2 ou 3"},
      {{{"capitulos", json::array()}}, "campo desconhecido em content: 'capitulos'"},
      {{{"tables", {{{"rows", json::array()}}}}}, "tables[0].rows está vazio"},
      {{{"tables", {{{"heading", "x"}}}}}, "tables[0].rows é obrigatório"},
      {{{"tables", {{{"rows", big_rows}}}}}, "tables[0].rows tem 10000 itens; o limite é 2000"},
      {{{"tables", {{{"rows", {{"a"}, "b"}}}}}},
       "tables[0].rows[1] deve ser uma lista de células (veio texto)"},
      {json::parse(R"J({"tables": [{"rows": [["a", {"x": 1}]]}]})J"),
       "tables[0].rows[0][1] deve ser um texto, número ou booleano (veio objeto)"},
      {json::parse(R"J({"tables": [{"rows": [{"a": 1}, {"b": 2}]}]})J"),
       "tables[0].rows[1] tem a coluna 'b', que a primeira linha não tem"},
      {{{"images", {{{"path", "nao_existe.png"}}}}},
       "images[0]: a imagem 'nao_existe.png' não foi encontrada na pasta de trabalho"},
      {{{"images", {{{"caption", "x"}}}}}, "images[0].path é obrigatório"},
      {{{"images", {{{"path", "laudo_modelo.fodt"}}}}},
       "images[0]: 'laudo_modelo.fodt' não é uma imagem PNG ou JPEG legível"},
  };
  for (const auto& [content, message] : cases) {
    try {
      docx_generate(content, test::fixture_images());
      // Reached only when nothing was thrown. An exception other than WriterError is not caught
      // here and fails the test as a whole.
      ADD_FAILURE() << "accepted: " << content.dump();
    } catch (const WriterError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << message;
    }
  }
}

TEST(Markdown, InlineBoldItalicAndLiterals) {
  struct Case {
    std::string text;
    std::vector<detail::Span> spans;
  };
  // The span fields are text, bold, italic. Markers that stay literal are an unclosed "**",
  // underscores inside a word, an escaped "\*" and a "*" with spaces around it.
  const std::vector<Case> cases = {
      {"a **b** *c* d",
       {{"a ", false, false},
        {"b", true, false},
        {" ", false, false},
        {"c", false, true},
        {" d", false, false}}},
      {"sem fim **aqui", {{"sem fim **aqui", false, false}}},
      {"nome_do_arquivo.txt", {{"nome_do_arquivo.txt", false, false}}},
      {"_ênfase_ e __forte__",
       {{"ênfase", false, true}, {" e ", false, false}, {"forte", true, false}}},
      {"preço \\*promocional\\*", {{"preço *promocional*", false, false}}},
      {"2 * 3 = 6", {{"2 * 3 = 6", false, false}}},
  };
  for (const auto& c : cases) {
    const auto spans = detail::parse_inline(c.text);
    // Stops before the loop when the lengths differ, as the loop indexes both vectors by the size
    // of one.
    ASSERT_EQ(spans.size(), c.spans.size()) << c.text;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].text, c.spans[i].text) << c.text;
      EXPECT_EQ(spans[i].bold, c.spans[i].bold) << c.text;
      EXPECT_EQ(spans[i].italic, c.spans[i].italic) << c.text;
    }
  }
}

TEST(Markdown, BlocksListsAndHeadings) {
  // Seven blocks: heading, two-line paragraph, "a", nested "b", "c", paragraph "texto" and
  // "outra". The nested bullet between "a" and "c" must not end the numbered list.
  const auto blocks = detail::parse_blocks(
      "## Sub\nlinha um\nlinha dois\n\n1. a\n   - b\n2. c\n\ntexto\n\n1. outra");
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0].type, detail::Block::Type::heading);
  EXPECT_EQ(blocks[0].level, 2);
  EXPECT_EQ(blocks[1].lines.size(), 2u);  // one paragraph, a line break inside
  EXPECT_EQ(blocks[2].type, detail::Block::Type::numbered);
  EXPECT_EQ(blocks[3].type, detail::Block::Type::bullet);
  EXPECT_EQ(blocks[3].level, 1);
  EXPECT_EQ(blocks[4].list, blocks[2].list);  // "2. c" continues the list
  EXPECT_EQ(blocks[5].type, detail::Block::Type::paragraph);
  EXPECT_NE(blocks[6].list, blocks[2].list);  // after a paragraph a new list starts
}

}  // namespace
}  // namespace zavo::documents
