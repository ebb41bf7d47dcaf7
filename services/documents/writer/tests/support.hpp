// Helpers of the writer's tests: fixtures, parts of a package, and
// LibreOffice's conversion to PDF with the text of the result.
#pragma once

#include <optional>
#include <string>

#include "zavo/documents/writer.hpp"

namespace zavo::documents::test {

std::string fixture(const std::string& name);
// Images from the fixtures folder, by their file name.
ImageLoader fixture_images();

// One part of a package (throws when absent).
std::string part(const std::string& package, const std::string& name);
bool has_part(const std::string& package, const std::string& name);
// The package with one part replaced or added.
std::string with_part(const std::string& package, const std::string& name, const std::string& data);

// How many times `needle` occurs in `text`.
int count(const std::string& text, const std::string& needle);

struct Conversion {
  bool ok = false;
  std::string text;  // pdftotext of the PDF
  std::string log;   // what soffice printed, for the failure message
};
// Empty when LibreOffice or pdftotext is not installed: the reason to skip.
std::optional<std::string> conversion_unavailable();
// `bytes` saved as a file of `extension` and converted by soffice --headless.
Conversion convert_to_pdf(const std::string& bytes, const std::string& extension);

}  // namespace zavo::documents::test
