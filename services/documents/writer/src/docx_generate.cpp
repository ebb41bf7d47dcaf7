// A new Word document from the structured content the model sends. The
// parts are written by hand-picked rules rather than from a template file
// (children in the order the schema sets: Word refuses a file otherwise):
// styles with real heading levels (so outlines and tables of contents see
// them), one numbering definition per list, a footer with page numbers.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content.hpp"
#include "image_info.hpp"
#include "markdown.hpp"
#include "ooxml.hpp"
#include "package.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using detail::json;
using pugi::xml_node;

// A4 with 2 cm side margins: the text is 9638 twips wide.
constexpr long text_width_twips = 11906 - 2 * 1134;
// An inch is 914400 EMU or 1440 twips, and 914400 / 1440 = 635.
constexpr long emu_per_twip = 635;
constexpr long max_image_height_emu = 8L * 914400;  // 8 inches: a page with its caption

// The styleId values are the names the builder passes to w:pStyle and w:tblStyle, so a rename must
// be made in both places. Font sizes are in half points (22 is 11 pt), and outlineLvl counts from
// 0, so Heading1 has level 0.
constexpr const char* styles_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="pt-BR" w:eastAsia="en-US" w:bidi="ar-SA"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="240"/></w:pPr><w:rPr><w:b/><w:sz w:val="40"/><w:szCs w:val="40"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="360" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="80"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="60"/><w:contextualSpacing/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Caption"><w:name w:val="caption"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="240"/><w:jc w:val="center"/></w:pPr><w:rPr><w:i/><w:sz w:val="20"/><w:szCs w:val="20"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:after="0"/><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="18"/><w:szCs w:val="18"/></w:rPr></w:style>
<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>
<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:basedOn w:val="TableNormal"/><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="808080"/><w:left w:val="single" w:sz="4" w:space="0" w:color="808080"/><w:bottom w:val="single" w:sz="4" w:space="0" w:color="808080"/><w:right w:val="single" w:sz="4" w:space="0" w:color="808080"/><w:insideH w:val="single" w:sz="4" w:space="0" w:color="808080"/><w:insideV w:val="single" w:sz="4" w:space="0" w:color="808080"/></w:tblBorders></w:tblPr></w:style>
</w:styles>)";

// Compatibility mode 15 keeps current Word from opening the document in its compatibility mode.
constexpr const char* settings_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:defaultTabStop w:val="709"/><w:characterSpacingControl w:val="doNotCompress"/><w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat></w:settings>)";

// Each page number is a field in five steps: begin, instruction, separate, cached result, end. The
// "1" is only the cached result, which is replaced when the field is calculated. The style id must
// exist in styles_xml.
constexpr const char* footer_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:pStyle w:val="Footer"/></w:pPr><w:r><w:t xml:space="preserve">Página </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve"> de </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> NUMPAGES </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p></w:ftr>)";

// The targets must be the names under which package() stores these parts, since a reader finds the
// main document through this list.
constexpr const char* root_rels_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/></Relationships>)";

constexpr const char* app_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Zavo AI</Application></Properties>)";

// Filled by image() and read later by package(), which stores the bytes, and by document_rels(),
// which ties rel_id to the part.
struct Picture {
  std::string part;  // "media/image1.png", relative to word/
  std::string rel_id;
  std::string bytes;
};

// Call build() once and then package(). Building appends to the XML tree and also collects
// pictures_, lists_ and title_, from which package() derives the numbering, relationships and
// properties. Those parts can only be written correctly after the whole body exists.
class DocxBuilder {
 public:
  // Keeps a reference to the loader, so the loader must outlive the builder.
  explicit DocxBuilder(const ImageLoader& load_image) : load_image_(load_image) {
    auto decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    auto root = doc_.append_child("w:document");
    // pugixml treats prefixes as plain text and does not notice a missing declaration. Each prefix
    // used anywhere in the body must therefore be declared here, or an XML reader will reject the
    // part.
    root.append_attribute("xmlns:w") = detail::ns_w;
    root.append_attribute("xmlns:r") = detail::ns_r;
    root.append_attribute("xmlns:wp") =
        "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    root.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
    root.append_attribute("xmlns:pic") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    body_ = root.append_child("w:body");
  }

  // Output order is fixed as title, sections, tables, images, whatever the order of the keys in
  // the content. Limits are checked per list before its first entry is written.
  void build(const json& content) {
    detail::require_object(content, "content");
    detail::check_keys(content, {"title", "sections", "tables", "images"}, "content");
    // Kept in a member because core_properties() needs it again after the body is done.
    title_ = detail::text_member(content, "title", "");
    if (!title_.empty()) styled_paragraph("Title", title_);

    if (const json* sections = detail::member(content, "sections")) {
      detail::require_array(*sections, "sections");
      detail::check_count(sections->size(), WriterLimits::max_sections, "sections");
      for (std::size_t i = 0; i < sections->size(); ++i)
        section((*sections)[i], detail::index_path("sections", i));
    }
    if (const json* tables = detail::member(content, "tables")) {
      detail::require_array(*tables, "tables");
      detail::check_count(tables->size(), WriterLimits::max_tables, "tables");
      for (std::size_t i = 0; i < tables->size(); ++i)
        table((*tables)[i], detail::index_path("tables", i));
    }
    if (const json* images = detail::member(content, "images")) {
      detail::require_array(*images, "images");
      detail::check_count(images->size(), WriterLimits::max_images, "images");
      for (std::size_t i = 0; i < images->size(); ++i)
        image((*images)[i], detail::index_path("images", i));
    }
    // Content such as {} leaves the body empty, and it then gets one blank paragraph. This must
    // run before section_properties(), whose element would otherwise count as a first child.
    if (body_.first_child().empty()) body_.append_child("w:p");
    // The schema wants the final w:sectPr as the last child of w:body, so nothing may be appended
    // after this.
    section_properties();
  }

  // Only reads what build() left behind. A new part needs a put here, a type in content_types()
  // and, as a rule, a relationship, or Word will not find it or will refuse the file.
  std::string package() const {
    detail::Package p;
    p.put("[Content_Types].xml", content_types());
    p.put("_rels/.rels", root_rels_xml);
    p.put("word/document.xml", detail::save_part(doc_));
    p.put("word/_rels/document.xml.rels", document_rels());
    p.put("word/styles.xml", styles_xml);
    p.put("word/settings.xml", settings_xml);
    p.put("word/numbering.xml", numbering());
    p.put("word/footer1.xml", footer_xml);
    // Picture::part is relative to word/, because relationship targets are resolved from the
    // folder of document.xml. The prefix is therefore added only for the package name.
    for (const auto& pic : pictures_) p.put("word/" + pic.part, pic.bytes);
    p.put("docProps/core.xml", core_properties());
    p.put("docProps/app.xml", app_xml);
    return p.write();
  }

 private:
  // Creates w:pPr only when a style is given. A caller that wants to add paragraph properties
  // through child("w:pPr") must pass one, and must do so before adding runs, since w:pPr has to
  // come first.
  xml_node paragraph(const char* style = nullptr) {
    auto p = body_.append_child("w:p");
    if (style) p.append_child("w:pPr").append_child("w:pStyle").append_attribute("w:val") = style;
    return p;
  }

  // One run per span. The schema sets the order here: w:rPr before the run's text, and w:b before
  // w:i.
  static void spans(xml_node p, const std::vector<detail::Span>& spans) {
    for (const auto& s : spans) {
      auto r = p.append_child("w:r");
      if (s.bold || s.italic) {
        auto rpr = r.append_child("w:rPr");
        if (s.bold) rpr.append_child("w:b");
        if (s.italic) rpr.append_child("w:i");
      }
      detail::append_run_text(r, s.text);
    }
  }

  // The text goes through the inline Markdown parser, so marks in a title or caption become
  // formatting too.
  void styled_paragraph(const char* style, const std::string& text) {
    spans(paragraph(style), detail::parse_inline(text));
  }

  // Heading and body are both optional. Without a heading the level is still checked but has no
  // visible effect.
  void section(const json& s, const std::string& where) {
    detail::require_object(s, where);
    detail::check_keys(s, {"heading", "level", "body"}, where);
    int level = 1;
    if (const json* l = detail::member(s, "level")) {
      // Compared as long long before narrowing to int, so that 4294967297 is refused instead of
      // wrapping to 1. A value written as 2.0 is refused too, because it is not an integer in JSON
      // terms.
      if (!l->is_number_integer() || l->get<long long>() < 1 || l->get<long long>() > 3)
        detail::fail(where + ".level deve ser 1, 2 ou 3");
      level = l->get<int>();
    }
    const std::string heading = detail::text_member(s, "heading", where);
    if (!heading.empty()) heading_paragraph(level, detail::parse_inline(heading));
    body(detail::text_member(s, "body", where));
  }

  void heading_paragraph(int level, const std::vector<detail::Span>& text) {
    static constexpr const char* styles[] = {"Heading1", "Heading2", "Heading3"};
    // section() and table() pass levels from 1 to 3, but body() passes whatever level the Markdown
    // block has. The clamp keeps the index inside the array: a level of 5 would use Heading3.
    spans(paragraph(styles[std::clamp(level, 1, 3) - 1]), text);
  }

  void body(const std::string& markdown) {
    // List numbers count from 1 in each body; the document's are one series.
    const int first_list = lists_;
    for (const auto& block : detail::parse_blocks(markdown)) {
      using Type = detail::Block::Type;
      // Headings inside a body use the same styles as section headings and so appear in the same
      // outline. Only the block's first line is used.
      if (block.type == Type::heading) {
        heading_paragraph(block.level, block.lines.front());
        continue;
      }
      // List items need the style for more than looks: it makes paragraph() create the w:pPr that
      // the numbering is added to below.
      xml_node p = block.type == Type::paragraph ? paragraph() : paragraph("ListParagraph");
      if (block.type != Type::paragraph) {
        auto num = p.child("w:pPr").append_child("w:numPr");
        // numbering() defines levels 0 to 2, so deeper nesting would need more levels there.
        num.append_child("w:ilvl").append_attribute("w:val") = block.level;
        // numId 1 is shared by all bullets and numbered lists start at 2. If the first body has
        // two numbered lists they get 2 and 3, leaving lists_ at 2; list 1 of the next body then
        // gets 1 + 2 + 1 = 4.
        num.append_child("w:numId").append_attribute("w:val") =
            block.type == Type::bullet ? 1 : 1 + first_list + block.list;
        // Holds the highest list number used so far. numbering() writes one instance for each
        // number up to it, so the numId values given out above all exist.
        lists_ = std::max(lists_, first_list + block.list);
      }
      for (std::size_t i = 0; i < block.lines.size(); ++i) {
        // Further lines are breaks within the same paragraph. As separate paragraphs, each line of
        // a list item would get its own bullet or number.
        if (i > 0) p.append_child("w:r").append_child("w:br");
        spans(p, block.lines[i]);
      }
    }
  }

  // Rows of lists, or of objects whose first one's keys make the header.
  static std::vector<std::vector<std::string>> table_cells(const json& rows,
                                                           const std::string& where) {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> keys;
    // The first row decides the form for the whole table: if it is an object, the others must be
    // objects too. nlohmann::json keeps object keys sorted, so the columns come out in key order,
    // not in the order they were sent.
    if (!rows.empty() && rows.front().is_object()) {
      for (const auto& [k, _] : rows.front().items()) keys.push_back(k);
      cells.push_back(keys);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const json& row = rows[r];
      const std::string at = detail::index_path(where, r);
      std::vector<std::string> line;
      if (!keys.empty()) {
        if (!row.is_object())
          detail::fail(at + " deve ser um objeto como a primeira linha (veio " +
                       std::string(detail::type_name(row)) + ")");
        // Extra keys are refused but missing ones are left blank. After a first row {"a":1,"b":2},
        // the row {"b":3} becomes an empty cell and "3", while {"c":1} fails.
        for (const auto& [k, v] : row.items())
          if (std::find(keys.begin(), keys.end(), k) == keys.end())
            detail::fail(at + " tem a coluna '" + k + "', que a primeira linha não tem");
        for (const auto& k : keys)
          line.push_back(row.contains(k) ? detail::scalar_text(row[k], detail::key_path(at, k))
                                         : "");
      } else {
        if (!row.is_array())
          detail::fail(at + " deve ser uma lista de células (veio " +
                       std::string(detail::type_name(row)) + ")");
        // Rows given as lists may differ in length; table() fills the short ones.
        for (std::size_t c = 0; c < row.size(); ++c)
          line.push_back(detail::scalar_text(row[c], detail::index_path(at, c)));
      }
      // This also covers the header made from keys, because the first object row has exactly one
      // cell per key.
      detail::check_count(line.size(), WriterLimits::max_table_columns, at);
      cells.push_back(std::move(line));
    }
    return cells;
  }

  // Everything is checked and converted to text before the first w:tbl element is added. The
  // heading is always at level 2.
  void table(const json& t, const std::string& where) {
    detail::require_object(t, where);
    detail::check_keys(t, {"heading", "rows"}, where);
    const std::string heading = detail::text_member(t, "heading", where);
    if (!heading.empty()) heading_paragraph(2, detail::parse_inline(heading));
    const json* rows = detail::member(t, "rows");
    if (!rows) detail::fail(where + ".rows é obrigatório");
    detail::require_array(*rows, where + ".rows");
    if (rows->empty())
      detail::fail(where + ".rows está vazio: a tabela precisa de ao menos uma linha");
    // Counts the rows as sent. Rows given as objects produce one more, the header: 10 objects make
    // 11 table rows.
    detail::check_count(rows->size(), WriterLimits::max_table_rows, where + ".rows");
    const auto cells = table_cells(*rows, where + ".rows");

    // Starts at 1 so that rows holding only empty lists, such as [[]], do not cause a division by
    // zero below. With 3 columns the width is 9638 / 3 = 3212 twips, and the remaining 2 are
    // dropped.
    std::size_t columns = 1;
    for (const auto& line : cells) columns = std::max(columns, line.size());
    const long column_width = text_width_twips / static_cast<long>(columns);

    // The schema wants w:tblPr, then w:tblGrid, then the rows.
    auto tbl = body_.append_child("w:tbl");
    auto pr = tbl.append_child("w:tblPr");
    pr.append_child("w:tblStyle").append_attribute("w:val") = "TableGrid";
    auto width = pr.append_child("w:tblW");
    width.append_attribute("w:w") = text_width_twips;
    width.append_attribute("w:type") = "dxa";
    // With autofit the widths set here are preferences, and Word may adjust the columns to their
    // contents.
    pr.append_child("w:tblLayout").append_attribute("w:type") = "autofit";
    auto look = pr.append_child("w:tblLook");
    look.append_attribute("w:val") = "04A0";
    look.append_attribute("w:firstRow") = "1";
    look.append_attribute("w:lastRow") = "0";
    look.append_attribute("w:firstColumn") = "0";
    look.append_attribute("w:lastColumn") = "0";
    look.append_attribute("w:noHBand") = "0";
    look.append_attribute("w:noVBand") = "1";
    // One grid column for each cell of a row; the loop below uses the same count.
    auto grid = tbl.append_child("w:tblGrid");
    for (std::size_t c = 0; c < columns; ++c)
      grid.append_child("w:gridCol").append_attribute("w:w") = column_width;

    for (std::size_t r = 0; r < cells.size(); ++r) {
      // The first line is the header in both forms: the keys for objects, or the first list as
      // sent.
      const bool header = r == 0;
      auto tr = tbl.append_child("w:tr");
      // The header repeats on every page the table runs over.
      if (header) tr.append_child("w:trPr").append_child("w:tblHeader");
      // Runs to the widest row's count, so shorter rows get empty cells and the grid stays
      // rectangular.
      for (std::size_t c = 0; c < columns; ++c) {
        auto tc = tr.append_child("w:tc");
        // Cell properties must come before the content, and within them w:tcW before w:shd.
        auto tcpr = tc.append_child("w:tcPr");
        auto w = tcpr.append_child("w:tcW");
        w.append_attribute("w:w") = column_width;
        w.append_attribute("w:type") = "dxa";
        if (header) {
          auto shd = tcpr.append_child("w:shd");
          shd.append_attribute("w:val") = "clear";
          shd.append_attribute("w:color") = "auto";
          shd.append_attribute("w:fill") = "D9E2F3";
        }
        // Added even when the text is empty, because Word requires a paragraph in every cell.
        auto p = tc.append_child("w:p");
        const std::string text = c < cells[r].size() ? cells[r][c] : "";
        auto parts = detail::parse_inline(text);
        if (header)
          for (auto& s : parts) s.bold = true;
        spans(p, parts);
      }
    }
    // Word wants a paragraph between a table and whatever follows it.
    body_.append_child("w:p");
  }

  // Checks the fields, loads and measures the image, and only then adds markup. The bytes wait in
  // pictures_ for package().
  void image(const json& i, const std::string& where) {
    detail::require_object(i, where);
    detail::check_keys(i, {"path", "caption", "width_cm"}, where);
    const std::string path = detail::text_member(i, "path", where, true);
    const std::string caption = detail::text_member(i, "caption", where);
    // Zero can stand for "no width given" because a width that is sent must be above 0.
    double width_cm = 0;
    if (const json* w = detail::member(i, "width_cm")) {
      if (!w->is_number() || w->get<double>() <= 0 || w->get<double>() > 50)
        detail::fail(where + ".width_cm deve ser um número entre 0 e 50");
      width_cm = w->get<double>();
    }
    // An unset loader is treated like one that finds nothing, so both end in the same message.
    std::optional<std::string> bytes = load_image_ ? load_image_(path) : std::nullopt;
    if (!bytes)
      detail::fail(where + ": a imagem '" + path + "' não foi encontrada na pasta de trabalho");
    // The message states the limit in words, so it must be changed together with
    // WriterLimits::max_image_bytes.
    if (bytes->size() > WriterLimits::max_image_bytes)
      detail::fail(where + ": a imagem '" + path + "' é grande demais (no máximo 20 MB)");
    const auto info = detail::image_info(*bytes);
    if (!info) detail::fail(where + ": '" + path + "' não é uma imagem PNG ou JPEG legível");

    // Its own size at its resolution, shrunk to the text width and to a page.
    const double cx = static_cast<double>(info->width) / info->dpi_x * 914400.0;
    // Pixels divided by dots per inch give inches, and an inch is 914400 EMU. At 96 dpi, 1200 x
    // 800 pixels become 11430000 x 7620000 EMU.
    const double cy = static_cast<double>(info->height) / info->dpi_y * 914400.0;
    const double max_cx = static_cast<double>(text_width_twips * emu_per_twip);
    // A centimetre is 360000 EMU. A requested width may enlarge the image; without one the scale
    // starts at 1, so the image can only shrink.
    double scale = width_cm > 0 ? (width_cm * 360000.0) / cx : 1.0;
    // The limits also apply to a requested width: 20 cm is 7200000 EMU and is cut to 6120130,
    // about 17 cm. One factor for both sides keeps the proportions, so the 1200 x 800 example ends
    // at 6120130 x 4080087.
    scale = std::min({scale, max_cx / cx, max_image_height_emu / cy});
    // A very thin image could round to 0 on one side after scaling, so each side keeps at least 1
    // EMU.
    const long ecx = std::max(1L, std::lround(cx * scale));
    const long ecy = std::max(1L, std::lround(cy * scale));

    // The same number, from 1, serves the file name, the relationship id, the drawing ids and the
    // "Figura" caption. It is correct only because the picture is added to pictures_ at the end of
    // this method.
    const std::size_t n = pictures_.size() + 1;
    // The bytes are moved out here, so anything that reads them, such as image_info, must come
    // earlier. The extension must have a Default entry in content_types().
    Picture pic{"media/image" + std::to_string(n) + "." + info->extension,
                "rIdImg" + std::to_string(n), std::move(*bytes)};

    auto p = body_.append_child("w:p");
    auto ppr = p.append_child("w:pPr");
    // Keeps the picture on the same page as its caption, which is the next paragraph. The schema
    // puts w:keepNext before w:jc.
    if (!caption.empty()) ppr.append_child("w:keepNext");
    ppr.append_child("w:jc").append_attribute("w:val") = "center";
    auto inline_ = p.append_child("w:r").append_child("w:drawing").append_child("wp:inline");
    for (const char* d : {"distT", "distB", "distL", "distR"}) inline_.append_attribute(d) = "0";
    // The size is written twice, here for the space in the line and in a:ext for the picture
    // itself. Both must use the same values.
    auto extent = inline_.append_child("wp:extent");
    extent.append_attribute("cx") = ecx;
    extent.append_attribute("cy") = ecy;
    auto effect = inline_.append_child("wp:effectExtent");
    for (const char* d : {"l", "t", "r", "b"}) effect.append_attribute(d) = "0";
    auto docpr = inline_.append_child("wp:docPr");
    docpr.append_attribute("id") = n;
    docpr.append_attribute("name") = ("Imagem " + std::to_string(n)).c_str();
    // The alternative text for screen readers: the caption, or the path when there is none.
    docpr.append_attribute("descr") = detail::xml_safe(caption.empty() ? path : caption).c_str();
    auto locks = inline_.append_child("wp:cNvGraphicFramePr").append_child("a:graphicFrameLocks");
    locks.append_attribute("noChangeAspect") = "1";
    auto data = inline_.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    auto picture = data.append_child("pic:pic");
    auto nv = picture.append_child("pic:nvPicPr");
    auto cnv = nv.append_child("pic:cNvPr");
    cnv.append_attribute("id") = n;
    // Drops the six characters of "media/", leaving "image1.png".
    cnv.append_attribute("name") = pic.part.substr(6).c_str();
    nv.append_child("pic:cNvPicPr");
    auto fill = picture.append_child("pic:blipFill");
    // Only the relationship id links the drawing to its file; document_rels() writes the entry
    // with the same id.
    fill.append_child("a:blip").append_attribute("r:embed") = pic.rel_id.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    auto sppr = picture.append_child("pic:spPr");
    auto xfrm = sppr.append_child("a:xfrm");
    auto off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    auto ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = ecx;
    ext.append_attribute("cy") = ecy;
    auto geom = sppr.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");

    // The number is added here, so the caller sends only the text: "Vendas" on the first picture
    // becomes "Figura 1: Vendas".
    if (!caption.empty())
      styled_paragraph("Caption", "Figura " + std::to_string(n) + ": " + caption);
    // Must stay last: pic is emptied by the move, and the larger size gives the next picture its
    // number.
    pictures_.push_back(std::move(pic));
  }

  void section_properties() {
    auto sect = body_.append_child("w:sectPr");
    auto footer = sect.append_child("w:footerReference");
    // The id must match the footer entry in document_rels(), or the page numbers are lost.
    footer.append_attribute("w:type") = "default";
    footer.append_attribute("r:id") = "rIdFooter1";
    auto size = sect.append_child("w:pgSz");
    // Page width and side margins must agree with text_width_twips (11906 - 2 * 1134 = 9638),
    // which sizes tables and limits images.
    size.append_attribute("w:w") = 11906;
    size.append_attribute("w:h") = 16838;
    auto margins = sect.append_child("w:pgMar");
    margins.append_attribute("w:top") = 1418;
    margins.append_attribute("w:right") = 1134;
    margins.append_attribute("w:bottom") = 1418;
    margins.append_attribute("w:left") = 1134;
    margins.append_attribute("w:header") = 709;
    margins.append_attribute("w:footer") = 709;
    margins.append_attribute("w:gutter") = 0;
  }

  // Needs the final lists_, so it runs only after the body is built. It writes two abstract
  // definitions, bullets and decimals, and then the instances that paragraphs refer to by numId.
  std::string numbering() const {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    // Levels 0 to 2 are indented 720, 1440 and 2160 twips. In a decimal label "%2." stands for the
    // number of the second level alone, so nested items read "1.", not "1.1.".
    auto levels = [](bool bullet) {
      static constexpr const char* bullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};
      std::string out;
      for (int l = 0; l < 3; ++l) {
        const std::string indent = std::to_string(720 * (l + 1));
        out += "<w:lvl w:ilvl=\"" + std::to_string(l) +
               "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + (bullet ? "bullet" : "decimal") +
               "\"/><w:lvlText w:val=\"" +
               (bullet ? std::string(bullets[l]) : "%" + std::to_string(l + 1) + ".") +
               "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + indent +
               "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
      }
      return out;
    };
    // The schema wants all w:abstractNum elements before the first w:num.
    xml += "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>" +
           levels(true) + "</w:abstractNum>";
    xml += "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>" +
           levels(false) + "</w:abstractNum>";
    // The instance body() uses for every bullet, so numbered lists begin at numId 2.
    xml += "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    // Each numbered list its own instance, so that each starts at 1.
    for (int list = 1; list <= lists_; ++list) {
      // The same 1 + list formula as in body(); the two must change together.
      xml += "<w:num w:numId=\"" + std::to_string(1 + list) + "\"><w:abstractNumId w:val=\"1\"/>";
      // Instances that share an abstract definition otherwise go on with one count in Word, so
      // each level gets its own restart.
      for (int l = 0; l < 3; ++l)
        xml += "<w:lvlOverride w:ilvl=\"" + std::to_string(l) +
               "\"><w:startOverride w:val=\"1\"/></w:lvlOverride>";
      xml += "</w:num>";
    }
    return xml + "</w:numbering>";
  }

  // Gives the ids used in document.xml their targets. The picture ids come from pictures_, and the
  // footer id is repeated by hand in section_properties().
  std::string document_rels() const {
    pugi::xml_document rels;
    auto root = rels.append_child("Relationships");
    root.append_attribute("xmlns") = detail::ns_package_rels;
    auto add = [&](const std::string& id, const std::string& type, const std::string& target) {
      auto r = root.append_child("Relationship");
      r.append_attribute("Id") = id.c_str();
      // The joined string is a temporary, which is fine because pugixml copies attribute values
      // when they are assigned.
      r.append_attribute("Type") =
          ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type).c_str();
      r.append_attribute("Target") = target.c_str();
    };
    add("rIdStyles", "styles", "styles.xml");
    add("rIdSettings", "settings", "settings.xml");
    add("rIdNumbering", "numbering", "numbering.xml");
    add("rIdFooter1", "footer", "footer1.xml");
    for (const auto& pic : pictures_) add(pic.rel_id, "image", pic.part);
    return detail::save_part(rels);
  }

  // Parts get their type by extension or, where generic XML is not enough, by an Override with the
  // full name. Names here begin with a slash, unlike those passed to Package::put.
  std::string content_types() const {
    pugi::xml_document types;
    auto root = types.append_child("Types");
    root.append_attribute("xmlns") = detail::ns_content_types;
    auto def = [&](const char* ext, const char* type) {
      auto d = root.append_child("Default");
      d.append_attribute("Extension") = ext;
      d.append_attribute("ContentType") = type;
    };
    def("rels", "application/vnd.openxmlformats-package.relationships+xml");
    def("xml", "application/xml");
    // Pictures have no Override, so these two extensions are what gives them a type.
    def("png", "image/png");
    def("jpeg", "image/jpeg");
    auto over = [&](const char* part, const char* type) {
      auto o = root.append_child("Override");
      o.append_attribute("PartName") = part;
      o.append_attribute("ContentType") = type;
    };
    const std::string wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    over("/word/document.xml", (wml + "document.main+xml").c_str());
    over("/word/styles.xml", (wml + "styles+xml").c_str());
    over("/word/settings.xml", (wml + "settings+xml").c_str());
    over("/word/numbering.xml", (wml + "numbering+xml").c_str());
    over("/word/footer1.xml", (wml + "footer+xml").c_str());
    over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    over("/docProps/app.xml",
         "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    return detail::save_part(types);
  }

  std::string core_properties() const {
    pugi::xml_document core;
    auto root = core.append_child("cp:coreProperties");
    root.append_attribute("xmlns:cp") =
        "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
    root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    // Without a title the element is left out rather than written empty.
    if (!title_.empty()) root.append_child("dc:title").text().set(detail::xml_safe(title_).c_str());
    return detail::save_part(core);
  }

  // Belongs to the caller and is used by image() during build().
  const ImageLoader& load_image_;
  pugi::xml_document doc_;
  // A handle into doc_, not a copy: appending to it changes the document that package() saves.
  xml_node body_;
  std::string title_;
  std::vector<Picture> pictures_;
  // The highest numbered-list number given out so far, across all bodies; body() raises it and
  // numbering() reads it.
  int lists_ = 0;
};

}  // namespace

// Content that is refused leaves build() through an exception, so package() never runs on a
// half-built document.
std::string docx_generate(const nlohmann::json& content, const ImageLoader& load_image) {
  DocxBuilder builder(load_image);
  builder.build(content);
  return builder.package();
}

}  // namespace zavo::documents
