// Template fields in Word paragraphs. Word and LibreOffice split a
// paragraph's text into runs wherever formatting, spelling marks or edit
// history change, so "{{nome}}" is often "{{", "nome", "}}" in three runs:
// fields are found in the paragraph's joined text and mapped back to runs.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zavo::documents::detail {

struct FieldMatch {
  std::size_t begin = 0;  // in the paragraph's joined text
  std::size_t end = 0;
  std::string name;    // trimmed
  std::string syntax;  // "{{}}" or "<<>>"
};

// The "w:t" elements of a paragraph (not of paragraphs nested in it, such
// as text boxes) and where each starts in the joined text.
struct ParagraphText {
  std::string text;
  std::vector<std::pair<pugi::xml_node, std::size_t>> pieces;
};

ParagraphText paragraph_text(pugi::xml_node paragraph);
std::vector<FieldMatch> find_fields(const std::string& text);

// Replaces each field of the paragraph for which `value` gives a text; the
// value takes the place of the field in the run where the field starts
// (keeping that run's formatting), and the runs it spanned lose its text.
// Returns how many were replaced; `missing` gets the others' names.
using FieldValue = std::function<std::optional<std::string>(const std::string& name)>;
int replace_fields(pugi::xml_node paragraph, const FieldValue& value,
                   std::vector<std::string>& missing);

// Every paragraph under `node`, in document order.
std::vector<pugi::xml_node> paragraphs_of(pugi::xml_node node);

// The parts of a Word package that hold text: body, headers, footers, notes.
std::vector<std::string> text_parts(const std::vector<std::string>& part_names);

}  // namespace zavo::documents::detail
