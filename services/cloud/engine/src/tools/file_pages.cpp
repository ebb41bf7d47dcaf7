/*
 * Reads text files in pieces, so that neither a range of lines nor a full walk loads the whole
 * file. Both walks fetch their pieces through text_slice, which turns host failures into
 * ToolErrors and line endings into LF, and both move on by the slice's own end offset. The range
 * reader also shares a table of line starts kept in the context, from which a later range can
 * start close to its first line. Each loop calls the run's checkpoint before a piece and stops
 * when a read makes no progress.
 */
#include "tools/file_pages.hpp"

#include "tools/text_files.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Where lines of one file start, by its path and size.
std::map<std::uint64_t, std::uint64_t>& marks_of(ToolContext& ctx, const std::string& path,
                                                 std::uint64_t size) {
  // The size is part of the key, so a file that grew or shrank starts with fresh marks instead of
  // stale offsets.
  auto& marks = ctx.line_marks[path + "\n" + std::to_string(size)];
  if (marks.empty()) marks[1] = 0;
  return marks;
}

}  // namespace

std::optional<text::Slice> text_slice(ToolContext& ctx, const std::string& path,
                                      std::uint64_t offset, std::size_t max_bytes) {
  std::optional<text::Slice> s;
  try {
    s = ctx.env.files.read_slice(path, offset, max_bytes);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  // This can shorten the text, so callers must take the next offset from s->end and not from the
  // text's length.
  if (s && s->is_text && s->text.find('\r') != std::string::npos)
    s->text = text::crlf_to_lf(s->text);
  return s;
}

std::optional<LinePage> read_lines(ToolContext& ctx, const std::string& path, std::uint64_t first,
                                   std::uint64_t count, std::size_t max_bytes) {
  // One byte is enough to learn whether the file exists, whether it is text, its size and its
  // encoding.
  auto probe = text_slice(ctx, path, 0, 1);
  if (!probe) return std::nullopt;
  if (!probe->is_text) throw ToolError(not_text(ctx.scope.relative(path), probe->size));
  LinePage page;
  page.size = probe->size;
  page.encoding = probe->encoding;
  page.first = first;
  auto& marks = marks_of(ctx, path, page.size);
  auto near = std::prev(marks.upper_bound(first));
  std::uint64_t line = near->first;
  std::uint64_t offset = near->second;
  bool done = false;
  while (!done) {
    ctx.env.control.checkpoint();
    auto s = text_slice(ctx, path, offset, kScanBytes);
    if (!s || !s->is_text) throw ToolError(not_text(ctx.scope.relative(path), page.size));
    const std::string& t = s->text;
    std::size_t pos = 0;
    while (pos < t.size()) {
      const std::size_t nl = t.find('\n', pos);
      const std::size_t end = nl == std::string::npos ? t.size() : nl + 1;
      if (line >= first) {
        std::string row = std::to_string(line) + ": " + t.substr(pos, end - pos);
        // The first row is let in whatever its length, otherwise a line above max_bytes would give
        // an empty page forever; it is cut below instead.
        if (page.count >= count || (page.count > 0 && page.text.size() + row.size() > max_bytes)) {
          page.more = true;
          done = true;
          break;
        }
        if (row.size() > max_bytes) row = head(row, max_bytes) + " [linha cortada]\n";
        page.text += row;
        ++page.count;
      }
      if (nl != std::string::npos) ++line;
      pos = end;
    }
    if (done) break;
    // A piece ends just after a line break: the next line starts there.
    if (!t.empty() && t.back() == '\n') marks[line] = s->end;
    // An end equal to the offset means nothing was consumed, and asking again would loop without
    // end.
    if (s->end >= page.size || s->end == offset) break;
    offset = s->end;
  }
  if (!page.more && page.count > 0 && page.text.back() != '\n') page.text += '\n';
  return page;
}

bool each_line(ToolContext& ctx, const std::string& path,
               const std::function<bool(std::uint64_t, const std::string&)>& on_line) {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;
  std::string carry;  // a line longer than a piece, so far
  for (;;) {
    ctx.env.control.checkpoint();
    auto s = text_slice(ctx, path, offset, kScanBytes);
    if (!s || !s->is_text) return false;
    const std::string& t = s->text;
    std::size_t pos = 0;
    while (pos < t.size()) {
      const std::size_t nl = t.find('\n', pos);
      if (nl == std::string::npos) {
        // Stops a file without line breaks from piling up in memory: past kScanBytes the middle of
        // the line is dropped, but its number stays right.
        if (carry.size() < kScanBytes) carry += t.substr(pos);
        break;
      }
      carry += t.substr(pos, nl - pos);
      // A stop asked for by on_line still counts as success; false is kept for a file that is
      // missing or no text.
      if (!on_line(line++, carry)) return true;
      carry.clear();
      pos = nl + 1;
    }
    if (s->end >= s->size || s->end == offset) break;
    offset = s->end;
  }
  // The last line has no break after it and is still in carry.
  if (!carry.empty()) on_line(line, carry);
  return true;
}

}  // namespace zavo::engine::detail
