// XML parts through pugixml, parsed so that saving gives back what was read
// (whitespace-only text such as "<w:t> </w:t>" is content in OOXML).
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace zavo::documents::detail {

// Throws WriterError naming the part when it is not well-formed XML.
void parse_part(pugi::xml_document& doc, std::string_view xml, std::string_view part_name);
// Whether the XML parses; the reason in `error` when not.
bool is_well_formed(std::string_view xml, std::string* error);
std::string save_part(const pugi::xml_document& doc);

// The text content of every "w:t" under `node`, in document order.
std::string run_text(pugi::xml_node node);

}  // namespace zavo::documents::detail
