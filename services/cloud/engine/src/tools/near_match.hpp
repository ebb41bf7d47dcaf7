// Finding the passage an edit means when the model's copy of it differs from
// the file only in whitespace: line endings, spaces at the ends of lines, or
// indentation (2 or 4 spaces, tabs). Models retype passages; a near miss
// either applies, when only one passage fits, or tells the model where the
// closest lines are and what differs.
#pragma once

#include <cstddef>
#include <string>

namespace zavo::engine::detail {

struct NearMatch {
  bool found = false;
  std::size_t begin = 0;  // the passage in the text, bytes [begin, end)
  std::size_t end = 0;
  std::string replacement;  // the new text in the file's own indentation
  std::string differs;      // "espaços no fim das linhas; recuo de 2 e não 4 espaços"
  std::size_t first_line = 0;
  std::size_t last_line = 0;
  std::size_t matches = 0;  // passages that fit; more than one is ambiguous
  std::string error;        // when not found: the closest lines and what differs
};

// `text` is the file (LF line endings); `old_text` was not found in it as it
// is. Line endings of `old_text` and `new_text` are taken as LF.
NearMatch find_near_match(const std::string& text, const std::string& old_text,
                          const std::string& new_text);

}  // namespace zavo::engine::detail
