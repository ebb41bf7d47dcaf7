// A produced document opened the way a reader opens it, faults listed in
// Portuguese for the model to correct before it finishes.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "cells.hpp"
#include "fields.hpp"
#include "ooxml.hpp"
#include "package.hpp"
#include "workbook.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

// A dot before the last slash belongs to a folder and does not count, so "a.b/c" has no extension,
// while "_rels/.rels" gives "rels". Lower case lets "image.PNG" match a type declared for "png".
std::string extension_of(const std::string& part) {
  const auto dot = part.rfind('.');
  const auto slash = part.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = part.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The part a relationships part speaks for: "word/_rels/document.xml.rels"
// → "word/document.xml"; "_rels/.rels" → "" (the package).
std::string source_of(const std::string& rels) {
  // Cuts out the six characters of "_rels/" and then the five of ".rels" at the end:
  // "word/_rels/document.xml.rels" first becomes "word/document.xml.rels".
  const auto pos = rels.rfind("_rels/");
  std::string source = rels.substr(0, pos) + rels.substr(pos + 6);
  return source.substr(0, source.size() - 5);
}

// Runs the checks in stages, each relying on the one before: open the package, check its
// structure, then check the content for the format. Problems make the result not ok; warnings
// leave it ok. It holds only a view of the bytes, so these must outlive it.
class Checker {
 public:
  Checker(Format format, std::string_view bytes) : format_(format), bytes_(bytes) {}

  Validation run() {
    try {
      package_ = detail::Package::open(bytes_);
    } catch (const WriterError& e) {
      problem(e.what());
      return result_;
    }
    structure();
    // The content checks fetch and parse parts directly, so they run only on a package whose
    // structure had no problems.
    if (result_.problems.empty()) {
      if (format_ == Format::docx)
        docx();
      else
        xlsx();
    }
    result_.ok = result_.problems.empty();
    return result_;
  }

 private:
  void problem(const std::string& text) {
    result_.problems.push_back(text);
    result_.ok = false;
  }

  // The name is listed once however often the field occurs, but each occurrence gets its own
  // problem: a field found in two paragraphs gives one entry in unfilled and two problems.
  void unfilled(const std::string& where, const detail::FieldMatch& f) {
    const std::string shown = f.syntax == "{{}}" ? "{{" + f.name + "}}" : "<<" + f.name + ">>";
    if (std::find(result_.unfilled.begin(), result_.unfilled.end(), f.name) ==
        result_.unfilled.end())
      result_.unfilled.push_back(f.name);
    problem(where + ": campo não preenchido " + shown);
  }

  // Works in two steps. The first collects missing main parts and malformed XML together, so they
  // are reported at once; the second parses the type declarations and relationships and needs the
  // first to have found nothing.
  void structure() {
    const auto names = package_.names();
    const std::set<std::string> parts(names.begin(), names.end());
    if (!parts.contains("[Content_Types].xml")) problem("falta a parte [Content_Types].xml");
    if (!parts.contains("_rels/.rels")) problem("falta a parte _rels/.rels");
    const char* main = format_ == Format::docx ? "word/document.xml" : "xl/workbook.xml";
    if (!parts.contains(main))
      problem(format_ == Format::docx ? "não é um documento do Word: falta word/document.xml"
                                      : "não é uma planilha: falta xl/workbook.xml");
    for (const auto& part : names) {
      const std::string ext = extension_of(part);
      // Pictures and other binary parts are not XML and are left out of the parse test.
      if (ext != "xml" && ext != "rels") continue;
      std::string error;
      if (!detail::is_well_formed(package_.get(part), &error))
        problem(part + ": XML inválido (" + error + ")");
    }
    if (!result_.problems.empty()) return;

    // Every part has a declared type; every declared part exists.
    pugi::xml_document types;
    detail::parse_part(types, package_.get("[Content_Types].xml"), "[Content_Types].xml");
    std::set<std::string> defaults;
    std::set<std::string> overrides;
    for (auto d : types.document_element().children("Default")) {
      std::string ext = d.attribute("Extension").value();
      // Lowered to match extension_of, which returns lower case; part names in overrides are
      // compared exactly.
      for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      defaults.insert(ext);
    }
    for (auto o : types.document_element().children("Override")) {
      const std::string name = o.attribute("PartName").value();
      overrides.insert(name);
      // Declared names start with a slash and package names do not, so "/word/document.xml" is
      // looked up as "word/document.xml".
      if (!parts.contains(name.substr(name.starts_with('/') ? 1 : 0)))
        problem("[Content_Types].xml declara " + name + ", que não existe");
    }
    for (const auto& part : names)
      if (part != "[Content_Types].xml" && !overrides.contains("/" + part) &&
          !defaults.contains(extension_of(part)))
        problem("a parte " + part + " não tem tipo declarado em [Content_Types].xml");

    // Every internal relationship leads to a part that exists.
    for (const auto& part : names) {
      if (extension_of(part) != "rels") continue;
      pugi::xml_document rels;
      detail::parse_part(rels, package_.get(part), part);
      // Relative targets are resolved against the folder of the part that owns the relationships,
      // not the folder of the .rels file.
      const std::string source = source_of(part);
      for (auto r : rels.document_element().children("Relationship")) {
        // External targets, such as web addresses, are not parts of the package. A missing
        // TargetMode reads as empty and so counts as internal.
        if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0) continue;
        const std::string target = detail::resolve_part(source, r.attribute("Target").value());
        if (!parts.contains(target))
          problem(part + ": a relação " + r.attribute("Id").value() + " aponta para " + target +
                  ", que não existe");
      }
    }
  }

  // A field left in the text is a problem, while a content control still showing its placeholder
  // is only a warning.
  void docx() {
    for (const auto& part : detail::text_parts(package_.names())) {
      pugi::xml_document doc;
      detail::parse_part(doc, package_.get(part), part);
      // Drops the five characters of "word/", so a header is reported as "header1.xml".
      const std::string where = part == "word/document.xml" ? "texto" : part.substr(5);
      for (auto p : detail::paragraphs_of(doc.document_element()))
        for (const auto& f : detail::find_fields(detail::paragraph_text(p).text))
          unfilled(where, f);
      for (auto s : doc.select_nodes("//w:sdt[w:sdtPr/w:showingPlcHdr]")) {
        auto pr = s.node().child("w:sdtPr");
        std::string name = pr.child("w:tag").attribute("w:val").value();
        // The tag names the control; the alias is used when there is no tag.
        if (name.empty()) name = pr.child("w:alias").attribute("w:val").value();
        result_.warnings.push_back(where + ": o controle de conteúdo '" + name +
                                   "' ainda mostra o texto de instrução");
      }
    }
  }

  // Goes over the sheets twice, because a formula may point to a sheet that comes later: the used
  // areas of all sheets must be known before the first reference is checked.
  void xlsx() {
    // The workbook opens the bytes again with its own requirements, and a failure there becomes a
    // problem instead of leaving this method as an exception.
    std::unique_ptr<detail::Workbook> wb;
    try {
      wb = std::make_unique<detail::Workbook>(bytes_);
    } catch (const WriterError& e) {
      problem(e.what());
      return;
    }
    // The used area of each sheet, for the references' check.
    std::map<std::string, std::pair<int, int>>
        extent;  // sheet (lower case) → last column, last row
    // Sheet names are matched without regard to case, so "dados!A1" finds the sheet "Dados".
    auto lower = [](std::string s) {
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& sheet : wb->sheets()) {
      // A sheet without cells keeps -1 for both, so references to it count as outside the data.
      int last_c = -1, last_r = -1;
      for (auto row : wb->sheet_xml(sheet).document_element().child("sheetData").children("row"))
        for (auto c : row.children("c"))
          if (const auto ref = detail::parse_cell(c.attribute("r").value())) {
            last_c = std::max(last_c, ref->column);
            last_r = std::max(last_r, ref->row);
          }
      extent[lower(sheet.name)] = {last_c, last_r};
    }
    for (const auto& sheet : wb->sheets()) {
      for (auto row : wb->sheet_xml(sheet).document_element().child("sheetData").children("row"))
        for (auto c : row.children("c")) {
          const std::string at = sheet.name + "!" + c.attribute("r").value();
          if (std::strcmp(c.attribute("t").value(), "e") == 0)
            result_.warnings.push_back(at + " mostra o erro " +
                                       std::string(c.child("v").text().get()));
          const std::string formula = c.child("f").text().get();
          // Fields are searched only in cells without formula text; a cell whose f element is
          // empty is handled here as well.
          if (formula.empty()) {
            for (const auto& f : detail::find_fields(wb->cell_text(c))) unfilled(at, f);
            continue;
          }
          bool broken = false;
          for (const auto& ref : detail::formula_references(formula, &broken)) {
            // A reference without a sheet name means the formula's own sheet, which is in the map,
            // so a failed lookup comes from a named sheet.
            const std::string target = ref.sheet.empty() ? sheet.name : ref.sheet;
            const auto it = extent.find(lower(target));
            if (it == extent.end()) {
              problem(at + ": a fórmula =" + formula + " aponta para a aba '" + ref.sheet +
                      "', que não existe");
              continue;
            }
            const auto cell = detail::parse_cell(ref.first);
            // Only ref.first is measured, and exceeding either the last column or the last row is
            // enough. This gives a warning, not a problem, since a formula may refer to empty
            // cells.
            if (cell && (cell->column > it->second.first || cell->row > it->second.second))
              result_.warnings.push_back(at + ": a fórmula =" + formula + " aponta para " + target +
                                         "!" + ref.first + ", fora da área com dados");
          }
          if (broken)
            problem(at + ": a fórmula =" + formula + " tem uma referência quebrada (#REF!)");
        }
    }
  }

  Format format_;
  std::string_view bytes_;
  detail::Package package_;
  Validation result_;
};

}  // namespace

Validation validate(Format format, std::string_view bytes) { return Checker(format, bytes).run(); }

}  // namespace zavo::documents
