/*
 * Cleans text for XML, turns it into the children of a Word run, and names the relationships part
 * of a given part. append_run_text passes its input through xml_safe first, so tab and line feed
 * are the only characters below 0x20 its loop can meet.
 */
#include "ooxml.hpp"

namespace zavo::documents::detail {

std::string xml_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Carriage returns go too, so "a\r\nb" yields one break; bytes from 0x80 up stay, which keeps
    // UTF-8 sequences whole.
    if (u < 0x20 && c != '\t' && c != '\n') continue;
    out += c;
  }
  return out;
}

void append_run_text(pugi::xml_node run, std::string_view text) {
  const std::string clean = xml_safe(text);
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    auto t = run.append_child("w:t");
    t.append_attribute("xml:space") = "preserve";
    t.text().set(piece.c_str());
    piece.clear();
  };
  for (char c : clean) {
    if (c == '\t' || c == '\n') {
      // Text gathered so far must be appended before the break element, because children are added
      // in reading order.
      flush();
      run.append_child(c == '\t' ? "w:tab" : "w:br");
    } else {
      piece += c;
    }
  }
  flush();
}

std::string rels_part_of(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) +
         ".rels";
}

}  // namespace zavo::documents::detail
