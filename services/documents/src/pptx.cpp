// PowerPoint (.pptx): slide by slide in the presentation's order, the text of
// each shape (tables as Markdown tables) and the speaker's notes.

#include <map>
#include <vector>

#include "formats.hpp"
#include "markdown_table.hpp"
#include "xml_reader.hpp"

namespace zavo::documents::detail {

namespace {

// "ppt/slides/slide1.xml" + "../notesSlides/notesSlide1.xml" → the part's name.
std::string resolve(const std::string& from_part, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  // A part name without a slash gives npos + 1, which wraps to 0 and leaves an empty base.
  std::string base = from_part.substr(0, from_part.rfind('/') + 1);
  std::string rest = target;
  while (rest.rfind("../", 0) == 0) {
    rest = rest.substr(3);
    // The trailing slash must go before the search for the previous one: "ppt/slides/" becomes
    // "ppt/slides", then "ppt/", and the result is "ppt/notesSlides/notesSlide1.xml".
    base.pop_back();
    base = base.substr(0, base.rfind('/') + 1);
  }
  return base + rest;
}

// The relationships of a part sit in a _rels folder beside it: "ppt/slides/slide1.xml" gives
// "ppt/slides/_rels/slide1.xml.rels".
std::string rels_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

std::map<std::string, std::pair<std::string, std::string>> read_rels(ZipPackage& package,
                                                                     const std::string& part) {
  std::map<std::string, std::pair<std::string, std::string>> rels;  // id → (type, part)
  auto xml = package.read(rels_of(part));
  // A part without relationships is normal, so the answer is an empty map, not an error.
  if (!xml) return rels;
  XmlReader x(*xml);
  while (x.next()) {
    // External targets are addresses outside the package; resolve would turn them into names of
    // parts that do not exist.
    if (x.is_start("Relationship") && x.attr("TargetMode") != "External") {
      rels[x.attr("Id")] = {x.attr("Type"), resolve(part, x.attr("Target"))};
    }
  }
  return rels;
}

// The text of a slide or notes part: paragraphs of each shape, tables as
// tables. Placeholders for the slide number and the date are skipped.
std::string shapes_text(std::string_view xml, bool notes) {
  // A single pass with a few flags: text gathers in paragraph, and the end of the paragraph moves
  // it to the current cell or to the output. Nested elements need no recursion.
  XmlReader x(xml);
  std::string out, paragraph, cell;
  std::vector<Row> rows;
  Row row;
  bool in_table = false, in_t = false, skip_shape = false;
  int shape_depth = -1;
  while (x.next()) {
    if (x.is_start("sp")) {
      shape_depth = x.depth();
      skip_shape = false;
    } else if (x.is_end("sp") && x.depth() == shape_depth) {
      skip_shape = false;
    } else if (x.is_start("ph")) {
      const std::string type = x.attr("type");
      if (type == "sldNum" || type == "dt" || type == "ftr" || (notes && type == "sldImg")) {
        // The placeholder mark comes before the shape's text, so setting the flag here keeps the
        // text out; paragraph then stays empty and adds no line.
        skip_shape = true;
      }
    } else if (x.is_start("tbl")) {
      in_table = true;
      rows.clear();
    } else if (x.is_end("tbl")) {
      in_table = false;
      out += "\n" + markdown_table(rows) + "\n";
    } else if (x.is_end("tc")) {
      while (!cell.empty() && cell.back() == '\n') cell.pop_back();
      row.push_back(cell);
      cell.clear();
    } else if (x.is_end("tr")) {
      rows.push_back(std::move(row));
      // A moved-from vector has no guaranteed content, so it is cleared before the next row uses
      // it.
      row.clear();
    } else if (x.is_start("t")) {
      in_t = true;
    } else if (x.is_end("t")) {
      in_t = false;
    } else if (x.is_start("br")) {
      // A line break is kept even outside a text element, because it stands between the runs of a
      // paragraph.
      paragraph += '\n';
    } else if (x.is_text() && in_t && !skip_shape) {
      paragraph += x.text();
    } else if (x.is_end("p")) {
      if (!paragraph.empty()) (in_table ? cell : out) += paragraph + "\n";
      paragraph.clear();
    }
  }
  return tidy_text(out);
}

}  // namespace

// The order comes from the slide ids in the presentation part, each followed through its
// relationship to a part name; the numbers in the file names play no role. An id without a
// relationship is left out and not counted in units.
Reading pptx_read(std::string_view bytes, const Options& options) {
  ZipPackage package(bytes, options.limits);
  const std::string presentation = "ppt/presentation.xml";
  auto xml = package.read(presentation);
  if (!xml) throw DocumentError("o arquivo não é uma apresentação (falta ppt/presentation.xml)");
  const auto rels = read_rels(package, presentation);
  std::vector<std::string> slides;
  {
    XmlReader x(*xml);
    while (x.next()) {
      if (x.is_start("sldId")) {
        auto r = rels.find(x.relationship_id());
        if (r != rels.end()) slides.push_back(r->second.second);
      }
    }
  }
  Reading reading;
  reading.kind = Kind::pptx;
  reading.units = static_cast<int>(slides.size());
  const int first = std::max(options.from.page, 1);
  // A presentation without slides gives an empty reading with zero units. Returning before the
  // range check avoids an error that would ask for slides 1 to 0.
  if (slides.empty()) return reading;
  if (first > reading.units) {
    throw DocumentError("a apresentação tem " + std::to_string(reading.units) +
                        " slide(s); peça de 1 a " + std::to_string(reading.units));
  }
  for (int i = first; i <= reading.units; ++i) {
    const std::string& part = slides[static_cast<std::size_t>(i - 1)];
    auto slide = package.read(part);
    std::string text = "\n## Slide " + std::to_string(i) + "\n\n";
    // A slide whose part is absent still gets its heading, so the numbering shows no gap.
    if (slide) text += shapes_text(*slide, false);
    for (const auto& [id, rel] : read_rels(package, part)) {
      // The type is a URI, and only its last ten characters, "notesSlide", are compared.
      if (rel.first.size() >= 10 && rel.first.substr(rel.first.size() - 10) == "notesSlide") {
        if (auto notes = package.read(rel.second)) {
          const std::string said = shapes_text(*notes, true);
          if (!said.empty()) text += "\nNotas do apresentador: " + said;
        }
      }
    }
    // A slide is added whole or left for the next reading. The first one goes in even past the
    // limit, otherwise the same page would be asked for without end.
    if (i > first && reading.text.size() + text.size() > options.limits.max_chars) {
      reading.next = page_at(i);
      reading.next_hint = "leia de novo com pagina " + std::to_string(i);
      break;
    }
    reading.text += text;
  }
  return reading;
}

}  // namespace zavo::documents::detail
