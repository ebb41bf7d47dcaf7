// Word templates: the fields they ask for and the document filled in.
// Only the text of fields changes: the parts that hold no text (styles,
// pictures, numbering, settings) are written back byte for byte.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content.hpp"
#include "fields.hpp"
#include "ooxml.hpp"
#include "package.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using detail::json;

// The tag wins over the alias, and either is passed over when missing or empty. An empty result
// means a control without a name, which the callers skip.
std::string control_name(pugi::xml_node sdt) {
  auto pr = sdt.child("w:sdtPr");
  if (auto tag = pr.child("w:tag").attribute("w:val"); tag && *tag.value()) return tag.value();
  if (auto alias = pr.child("w:alias").attribute("w:val"); alias && *alias.value())
    return alias.value();
  return {};
}

bool inside_row(pugi::xml_node node) {
  for (auto n = node.parent(); n; n = n.parent())
    if (std::strcmp(n.name(), "w:tr") == 0) return true;
  return false;
}

// "itens.nome" gives "itens". A name with no dot, or with the dot first, gives an empty string,
// taken as no list.
std::string list_of(const std::string& name) {
  const auto dot = name.find('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(0, dot);
}

// The package sits beside the parsed trees of its text parts, keyed by part name. Nodes passed
// around elsewhere are handles into docs, so they hold only while this object lives.
struct Parsed {
  detail::Package package;
  std::vector<std::string> parts;
  std::map<std::string, pugi::xml_document> docs;
};

Parsed open_template(std::string_view bytes) {
  Parsed p;
  p.package = detail::Package::open(bytes);
  if (!p.package.has("word/document.xml"))
    throw WriterError("o arquivo não é um documento do Word (.docx)");
  p.parts = detail::text_parts(p.package.names());
  // Each document is created inside the map and parsed in place, since a pugi document can't be
  // copied.
  for (const auto& part : p.parts) detail::parse_part(p.docs[part], p.package.get(part), part);
  return p;
}

// The value of a field: the exact key, then a dotted path through objects.
const json* lookup(const json& values, const std::string& name) {
  // A key that itself contains the dots comes before the path through objects.
  if (auto it = values.find(name); it != values.end()) return &*it;
  const json* at = &values;
  std::size_t start = 0;
  // For "cliente.nome" the segments are 0–7 and 8–12, then start becomes 13 and the loop ends.
  // With <= a trailing dot still yields a last, empty segment, so "cliente." is not taken for
  // "cliente".
  while (start <= name.size()) {
    const auto end = std::min(name.find('.', start), name.size());
    if (!at->is_object()) return nullptr;
    auto it = at->find(name.substr(start, end - start));
    if (it == at->end()) return nullptr;
    at = &*it;
    start = end + 1;
  }
  return at;
}

// A list becomes one text, ["a", "b"] giving "a, b". An empty list gives an empty text, which
// still counts as a value.
std::string value_text(const json& value, const std::string& where) {
  if (value.is_array()) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i)
      out += (i ? ", " : "") + detail::scalar_text(value[i], detail::index_path(where, i));
    return out;
  }
  return detail::scalar_text(value, where);
}

// Fills the parsed parts one after another and keeps one tally for them all. It holds the values
// by reference, so they must outlive it.
class Filler {
 public:
  explicit Filler(const json& values) : values_(values) {}

  std::optional<std::string> global(const std::string& name) {
    const json* v = lookup(values_, name);
    if (!v) return std::nullopt;
    // result() compares used_ with the top-level keys, so "cliente.nome" marks "cliente" unless
    // the dotted name is itself a key.
    used_.insert(values_.contains(name) ? name : name.substr(0, name.find('.')));
    return value_text(*v, "values." + name);
  }

  // Rows whose fields name a list of records ("{{itens.nome}}" with a list
  // under "itens") are repeated once per record, the row itself removed.
  void repeat_rows(pugi::xml_node root) {
    // Collected before the tree changes, so the copies inserted below are not taken for template
    // rows in their turn.
    std::vector<pugi::xml_node> rows;
    for (auto r : root.select_nodes(".//w:tr")) rows.push_back(r.node());
    for (auto row : rows) {
      std::string list;
      for (auto p : detail::paragraphs_of(row)) {
        // The first field whose prefix names an array decides the list for the whole row.
        for (const auto& f : detail::find_fields(detail::paragraph_text(p).text)) {
          const std::string l = list_of(f.name);
          if (!l.empty() && values_.contains(l) && values_[l].is_array()) {
            list = l;
            break;
          }
        }
        if (!list.empty()) break;
      }
      if (list.empty()) continue;
      const json& records = values_[list];
      detail::check_count(records.size(), WriterLimits::max_table_rows, "values." + list);
      used_.insert(list);
      auto table = row.parent();
      for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string where = detail::index_path("values." + list, i);
        detail::require_object(records[i], where);
        // Copies go in front of the template row, so they come out in record order while the row
        // stays unfilled as the source for the next one. An empty list makes no copies and the row
        // simply goes.
        auto copy = table.insert_copy_before(row, row);
        for (auto p : detail::paragraphs_of(copy))
          filled_ += detail::replace_fields(
              p,
              [&](const std::string& name) -> std::optional<std::string> {
                // "itens.nome" is looked up as "nome" in the current record; names with another
                // prefix take the same document-wide value in every copy.
                if (list_of(name) == list) {
                  const json* v = lookup(records[i], name.substr(list.size() + 1));
                  if (!v) return std::nullopt;
                  return value_text(*v, where + "." + name.substr(list.size() + 1));
                }
                return global(name);
              },
              missing_);
      }
      table.remove_child(row);
    }
  }

  // Row fields left unfilled by repeat_rows() are met again here and recorded a second time;
  // result() drops the repeats.
  void fields(pugi::xml_node root) {
    for (auto p : detail::paragraphs_of(root))
      filled_ += detail::replace_fields(
          p, [&](const std::string& name) { return global(name); }, missing_);
  }

  // Content controls take the value in place of their text (or of the
  // greyed prompt they show while empty).
  void controls(pugi::xml_node root) {
    std::vector<pugi::xml_node> sdts;
    for (auto s : root.select_nodes(".//w:sdt")) sdts.push_back(s.node());
    for (auto sdt : sdts) {
      const std::string name = control_name(sdt);
      if (name.empty()) continue;
      const auto text = global(name);
      if (!text) {
        missing_.push_back(name);
        continue;
      }
      auto pr = sdt.child("w:sdtPr");
      // Left in place, this mark would make Word treat the new value as placeholder text.
      pr.remove_child("w:showingPlcHdr");
      // A binding to the package's custom XML would put the old value back
      // when Word opens the file.
      pr.remove_child("w:dataBinding");
      auto content = sdt.child("w:sdtContent");
      std::vector<pugi::xml_node> ts;
      for (auto t : content.select_nodes(".//w:t")) ts.push_back(t.node());
      // With no text element to reuse, a run is added to the first paragraph of the content, to a
      // new paragraph in a cell that has none, or else straight into the content, as for a control
      // within a line.
      if (ts.empty()) {
        pugi::xml_node host = content;
        if (auto p = content.select_node(".//w:p").node())
          host = p;
        else if (auto tc = content.child("w:tc"))
          host = tc.append_child("w:p");
        ts.push_back(host.append_child("w:r").append_child("w:t"));
      }
      // The prompt's character style goes, or the value would look like a prompt; the run's other
      // formatting stays.
      auto first_run = ts.front().parent();
      if (auto style = first_run.child("w:rPr").child("w:rStyle");
          style && std::strcmp(style.attribute("w:val").value(), "PlaceholderText") == 0)
        first_run.child("w:rPr").remove_child(style);
      ts.front().text().set(detail::xml_safe(*text).c_str());
      if (!ts.front().attribute("xml:space")) ts.front().append_attribute("xml:space") = "preserve";
      // The first element holds the whole value, so old text in the others would trail after it.
      for (std::size_t k = 1; k < ts.size(); ++k) ts[k].parent().remove_child(ts[k]);
      ++filled_;
    }
  }

  // Unfilled names come out once each, in the order first recorded. Unused ones are top-level keys
  // only; the caller adds the bytes.
  FillResult result() const {
    FillResult r;
    r.filled = filled_;
    std::set<std::string> seen;
    for (auto it = missing_.begin(); it != missing_.end(); ++it)
      if (seen.insert(*it).second) r.unfilled.push_back(*it);
    for (const auto& [key, _] : values_.items())
      if (!used_.contains(key)) r.unused.push_back(key);
    return r;
  }

 private:
  const json& values_;
  std::set<std::string> used_;
  std::vector<std::string> missing_;
  int filled_ = 0;
};

}  // namespace

std::vector<TemplateField> docx_list_placeholders(std::string_view template_bytes) {
  Parsed t = open_template(template_bytes);
  std::vector<TemplateField> out;
  // Merges by name and syntax, so "{{nome}}" and "<<nome>>" are two entries. The list noted at the
  // first occurrence stays; later ones only raise the count.
  auto add = [&](const std::string& name, const std::string& syntax, const std::string& list) {
    for (auto& f : out)
      if (f.name == name && f.syntax == syntax) {
        ++f.occurrences;
        return;
      }
    out.push_back({name, syntax, 1, list});
  };
  for (const auto& part : t.parts) {
    const auto& doc = t.docs[part];
    // There are no values to consult here, so the prefix of a dotted name in a table row is
    // reported as its list from the shape of the name alone.
    for (auto p : detail::paragraphs_of(doc.document_element()))
      for (const auto& f : detail::find_fields(detail::paragraph_text(p).text))
        add(f.name, f.syntax, inside_row(p) ? list_of(f.name) : std::string());
    for (auto s : doc.select_nodes("//w:sdt")) {
      const std::string name = control_name(s.node());
      if (!name.empty()) add(name, "controle", {});
    }
  }
  return out;
}

FillResult docx_fill_template(std::string_view template_bytes, const nlohmann::json& values) {
  detail::require_object(values, "values");
  Parsed t = open_template(template_bytes);
  Filler filler(values);
  // One Filler serves the parts in turn, so the counts and used keys cover the body, headers,
  // footers and notes together.
  for (const auto& part : t.parts) {
    auto root = t.docs[part].document_element();
    // Rows must come first: fields() would look for "itens.nome" in the document-wide values, meet
    // an array and record the name as unfilled.
    filler.repeat_rows(root);
    filler.controls(root);
    filler.fields(root);
    t.package.put(part, detail::save_part(t.docs[part]));
  }
  FillResult result = filler.result();
  result.bytes = t.package.write();
  return result;
}

}  // namespace zavo::documents
