// An OOXML package (a ZIP of XML parts) held in memory: read, change parts,
// write again with the parts in their original order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavo::documents::detail {

class Package {
 public:
  Package() = default;
  // Throws WriterError for bytes that are no ZIP, a damaged or encrypted
  // part, or parts over the size limits (a "zip bomb").
  static Package open(std::string_view bytes);

  bool has(std::string_view name) const;
  // nullptr when the part is absent.
  const std::string* find(std::string_view name) const;
  const std::string& get(std::string_view name) const;  // throws WriterError when absent
  // Replaces the part, or adds it at the end.
  void put(std::string name, std::string data);
  void remove(std::string_view name);
  std::vector<std::string> names() const;

  // The ZIP bytes; "[Content_Types].xml" first, as readers expect.
  std::string write() const;

 private:
  std::vector<std::pair<std::string, std::string>> parts_;
};

// "word/document.xml" + "../media/a.png" → "word/media/a.png"; absolute
// targets ("/xl/x.xml") are taken from the package root.
std::string resolve_part(std::string_view base_part, std::string_view target);

}  // namespace zavo::documents::detail
