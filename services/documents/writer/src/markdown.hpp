// The small Markdown of a section's body: paragraphs, "## " and "### "
// headings, "- " bullets and "1. " numbered items (two spaces per level),
// **bold** and *italic* inside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavo::documents::detail {

struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
};

struct Block {
  enum class Type { paragraph, heading, bullet, numbered };
  Type type = Type::paragraph;
  int level = 0;  // heading 1–3; list nesting 0–2
  int list = 0;   // numbered lists: which list (numbering restarts per list)
  // Lines of the block; a line break between two.
  std::vector<std::vector<Span>> lines;
};

std::vector<Span> parse_inline(std::string_view text);
std::vector<Block> parse_blocks(std::string_view body);

}  // namespace zavo::documents::detail
