// Text files read a piece at a time through the host, so a file of any size
// costs the memory of one piece: pages from a byte offset, ranges of lines,
// and every line in turn for a search.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/tool.hpp"

namespace zavo::engine::detail {

// Bytes a search or a walk through lines reads at a time.
inline constexpr std::size_t kScanBytes = std::size_t{1} << 20;

// A piece of `path` (see Workspace::read_slice), its line endings made LF.
// Nullopt when the file does not exist; host failures become ToolErrors.
std::optional<text::Slice> text_slice(ToolContext& ctx, const std::string& path,
                                      std::uint64_t offset, std::size_t max_bytes);

struct LinePage {
  std::string text;         // the lines, each with its number ("12: …")
  std::uint64_t first = 0;  // number of the first line given
  std::uint64_t count = 0;  // lines given
  bool more = false;        // lines follow in the file
  std::uint64_t size = 0;   // of the file, in bytes
  text::Encoding encoding = text::Encoding::utf8;
};

// Lines `first` (from 1) on, at most `count` and `max_bytes` of text. Where
// lines start is remembered for the run (ToolContext::line_marks), so the
// next range starts near where the last one ended. Nullopt when the file
// does not exist; a ToolError when it is no text.
std::optional<LinePage> read_lines(ToolContext& ctx, const std::string& path, std::uint64_t first,
                                   std::uint64_t count, std::size_t max_bytes);

// Every line of a text file in turn, with its number; `on_line` returns false
// to stop. False when the file is not text (from where it stops being text).
bool each_line(ToolContext& ctx, const std::string& path,
               const std::function<bool(std::uint64_t number, const std::string& line)>& on_line);

}  // namespace zavo::engine::detail
