// Names and small pieces shared by the Word and workbook code.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace zavo::documents::detail {

inline constexpr const char* ns_w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* ns_r =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* ns_package_rels =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* ns_content_types =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* rel_office_document =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// Text fit for XML 1.0: control characters other than tab and line feed
// are dropped (a single one makes Word refuse the whole file).
std::string xml_safe(std::string_view text);

// The runs of a text in a Word paragraph: tabs become <w:tab/> and line
// feeds <w:br/>, within one run.
void append_run_text(pugi::xml_node run, std::string_view text);

// The relationships part of `part` ("word/document.xml" →
// "word/_rels/document.xml.rels").
std::string rels_part_of(std::string_view part);

}  // namespace zavo::documents::detail
