/*
 * Loads, checks and serialises XML through pugixml. Loading and saving depend on each other: the
 * parse options keep the declaration as a node, and save_part looks for that node to decide
 * whether a header must be put in front.
 */
#include "xml.hpp"

#include "zavo/documents/writer.hpp"

namespace zavo::documents::detail {
namespace {

constexpr unsigned parse_options =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

void parse_part(pugi::xml_document& doc, std::string_view xml, std::string_view part_name) {
  const auto result = doc.load_buffer(xml.data(), xml.size(), parse_options, pugi::encoding_utf8);
  if (!result)
    throw WriterError("o documento tem uma parte com XML inválido (" + std::string(part_name) +
                      ": " + result.description() + ")");
}

bool is_well_formed(std::string_view xml, std::string* error) {
  pugi::xml_document doc;
  // The encoding is detected from the bytes here, whereas parse_part takes them as UTF-8.
  const auto result = doc.load_buffer(xml.data(), xml.size(), parse_options, pugi::encoding_auto);
  if (!result && error) *error = result.description();
  return static_cast<bool>(result);
}

std::string save_part(const pugi::xml_document& doc) {
  StringWriter writer;
  if (!doc.first_child() || doc.first_child().type() != pugi::node_declaration)
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  // format_raw adds no indentation, which would read back as text. format_no_declaration only
  // suppresses pugixml's default header; a declaration node in the tree is still written.
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.out);
}

std::string run_text(pugi::xml_node node) {
  std::string text;
  for (auto t : node.select_nodes(".//w:t")) text += t.node().text().get();
  return text;
}

}  // namespace zavo::documents::detail
