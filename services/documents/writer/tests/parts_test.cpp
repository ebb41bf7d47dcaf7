/*
 * Checks the writer's building blocks on their own: parsing of dates, cell references, numbers and
 * formulas, image headers, and the ZIP package. The tests share no state, and the parsers answer
 * unreadable input with an empty result, while Package reports a refusal by throwing WriterError.
 * The package tests write in memory and open the same bytes again, so writing and reading are
 * checked against each other.
 */
#include <gtest/gtest.h>

#include "cells.hpp"
#include "image_info.hpp"
#include "package.hpp"
#include "support.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

TEST(Cells, DatesAndTheirSerialNumbers) {
  // Serials count days from 1900 with the time as a fraction: 06:00 is a quarter of a day, so
  // 45382 becomes 45382.25. 1900-03-01 is 61 and not 60, because spreadsheets count a 29 February
  // 1900 that never existed.
  const std::vector<std::pair<std::string, double>> good = {{"2024-03-31", 45382},
                                                            {"31/03/2024", 45382},
                                                            {"1900-03-01", 61},
                                                            {"2024-02-29", 45351},
                                                            {"2024-03-31T12:00", 45382.5},
                                                            {"2024-03-31 06:00:00", 45382.25},
                                                            {"2024-03-31T18:00:00Z", 45382.75}};
  for (const auto& [text, serial] : good) {
    const auto d = detail::parse_date(text);
    ASSERT_TRUE(d) << text;
    EXPECT_DOUBLE_EQ(detail::date_serial(*d), serial) << text;
  }
  // Impossible days fail just as unknown layouts do: 2023 has no 29 February, 1899 lies before the
  // first serial, and 2024-3-1 lacks its leading zeros.
  for (const char* bad : {"2023-02-29", "31/13/2024", "2024/03/31", "31-03-2024", "hoje",
                          "2024-03-31T25:00", "1899-12-31", "2024-3-1"})
    EXPECT_FALSE(detail::parse_date(bad)) << bad;
}

TEST(Cells, ReferencesNumbersAndColumns) {
  // Columns and rows count from zero, so B is 1 and row 1048576 becomes 1048575. XFD is the last
  // column a sheet can have, which is why XFE1 fails.
  EXPECT_EQ(detail::parse_cell("B12")->column, 1);
  EXPECT_EQ(detail::parse_cell("$AA$3")->column, 26);
  EXPECT_EQ(detail::parse_cell("XFD1048576")->row, 1048575);
  for (const char* bad : {"XFE1", "A0", "A1048577", "1A", "A", "A1B", ""})
    EXPECT_FALSE(detail::parse_cell(bad)) << bad;
  EXPECT_EQ(detail::column_name(0), "A");
  EXPECT_EQ(detail::column_name(27), "AB");
  EXPECT_EQ(detail::column_name(16383), "XFD");
  // With both separators present, the later one marks the decimals; a lone comma does so too, so
  // "1234,5" is 1234.5.
  const std::vector<std::pair<std::string, double>> numbers = {{"1234.5", 1234.5},
                                                               {"1.234,56", 1234.56},
                                                               {"1234,5", 1234.5},
                                                               {"-3", -3},
                                                               {"1,234.5", 1234.5}};
  for (const auto& [text, value] : numbers)
    EXPECT_DOUBLE_EQ(*detail::parse_number(text), value) << text;
  EXPECT_FALSE(detail::parse_number("12a"));
}

TEST(Cells, FormulaReferences) {
  struct Case {
    std::string formula;
    std::vector<std::string> refs;  // sheet!first:last
  };
  // Lookalikes must not count: B2 inside a string, LOG10 before a parenthesis, the name Total, and
  // the E3 within 1.5E3. A doubled quote in a sheet name stands for one.
  const std::vector<Case> cases = {
      {"SUM(A1:B2)+C3", {"!A1:B2", "!C3"}},
      {"'Minha aba'!A1*Dados!$B$2:$C$9", {"Minha aba!A1", "Dados!$B$2:$C$9"}},
      {"IF(A1=\"B2\",LOG10(4),0)", {"!A1"}},
      {"SUM(A:A)+Total+SUM(Dados!3:4)", {"!A:A", "Dados!3:4"}},
      {"'O''Brien'!D4", {"O'Brien!D4"}},
      {"Tabela1[Coluna]+1.5E3", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : detail::formula_references(c.formula))
      got.push_back(r.sheet + "!" + r.first + (r.last.empty() ? "" : ":" + r.last));
    EXPECT_EQ(got, c.refs) << c.formula;
  }
  bool broken = false;
  detail::formula_references("A1+#REF!", &broken);
  EXPECT_TRUE(broken);
}

TEST(ImageInfo, SizesFromTheHeaders) {
  const auto png = detail::image_info(test::fixture("foto_fachada.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->extension, "png");
  EXPECT_EQ(png->width, 240);
  EXPECT_EQ(png->height, 160);
  const auto jpeg = detail::image_info(test::fixture("foto_telhado.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->content_type, "image/jpeg");
  EXPECT_EQ(jpeg->width, 320);
  EXPECT_EQ(jpeg->height, 200);
  const std::string png_bytes = test::fixture("foto_fachada.png");
  // A PNG's width ends at byte 20 and its height follows, so this cut leaves half of the size.
  EXPECT_FALSE(detail::image_info(png_bytes.substr(0, 20)));  // cut before the size
  EXPECT_FALSE(detail::image_info("GIF89a......"));
}

TEST(Package, RoundTripKeepsPartsAndPutsContentTypesFirst) {
  detail::Package p;
  p.put("b.xml", "<b/>");
  p.put("[Content_Types].xml", "<Types/>");
  // The explicit length keeps the bytes after the NUL, where a plain literal would end.
  p.put("media/x.png", std::string("\x89PNG\0\1", 6));
  const auto again = detail::Package::open(p.write());
  EXPECT_EQ(again.names(),
            (std::vector<std::string>{"[Content_Types].xml", "b.xml", "media/x.png"}));
  EXPECT_EQ(again.get("media/x.png"), std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(p.write(), p.write());  // the same content gives the same bytes
  // Targets resolve from the folder of the part that names them; a leading slash or an empty
  // source means the package root.
  EXPECT_EQ(detail::resolve_part("word/document.xml", "../customXml/item1.xml"),
            "customXml/item1.xml");
  EXPECT_EQ(detail::resolve_part("xl/workbook.xml", "/xl/worksheets/sheet1.xml"),
            "xl/worksheets/sheet1.xml");
  EXPECT_EQ(detail::resolve_part("", "word/document.xml"), "word/document.xml");
}

TEST(Package, AZipBombIsRefused) {
  detail::Package p;
  p.put("[Content_Types].xml", std::string(3u << 20, 'a'));  // 3 MB that pack into a few KB
  try {
    detail::Package::open(p.write());
    FAIL() << "opened";
  } catch (const WriterError& e) {
    EXPECT_NE(std::string(e.what()).find("parte grande demais"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zavo::documents
