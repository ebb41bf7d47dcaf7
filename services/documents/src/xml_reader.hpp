// A forward-only XML reader (libxml2's xmlTextReader) over a part in memory
// or streamed from a package, for walking documents without building a
// tree. Names are local names (the prefix dropped); an empty element gives a
// start and then an end. No DTD is loaded and no entity expanded beyond the
// five predefined ones, so a part cannot reach files or explode.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zip_package.hpp"

namespace zavo::documents::detail {

class XmlReader {
 public:
  explicit XmlReader(std::string_view bytes);
  // Reads the part as it goes; `stream` must outlive the reader.
  explicit XmlReader(ZipPackage::Stream& stream);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The next node; false at the end. Throws DocumentError on malformed XML.
  bool next();
  [[nodiscard]] bool is_start() const { return kind_ == Node::start; }
  [[nodiscard]] bool is_end() const { return kind_ == Node::end; }
  [[nodiscard]] bool is_text() const { return kind_ == Node::text; }
  [[nodiscard]] bool is_start(std::string_view name) const { return is_start() && name_ == name; }
  [[nodiscard]] bool is_end(std::string_view name) const { return is_end() && name_ == name; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // The attribute by local name (any namespace); empty when absent.
  [[nodiscard]] std::string attr(std::string_view local) const;
  [[nodiscard]] bool has_attr(std::string_view local) const;
  // The package relationship an element names (`r:id`), beside any plain `id`.
  [[nodiscard]] std::string relationship_id() const;
  // Text and whitespace nodes' content.
  [[nodiscard]] std::string text() const;
  [[nodiscard]] int depth() const { return depth_; }
  // Skips to the end of the element just started (its end node is current).
  void skip_element();

 private:
  enum class Node { none, start, end, text, other };
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Node kind_ = Node::none;
  std::string name_;
  int depth_ = 0;
  bool pending_end_ = false;  // an empty element's start was given; its end comes next
};

}  // namespace zavo::documents::detail
