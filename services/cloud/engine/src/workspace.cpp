/*
 * Reads a slice by loading the whole file and letting text::read_slice cut it from memory.
 */
#include "zavo/engine/host.hpp"

namespace zavo::engine {

std::optional<text::Slice> Workspace::read_slice(const std::string& path, std::uint64_t offset,
                                                 std::size_t max_bytes) {
  auto bytes = read(path);
  if (!bytes) return std::nullopt;
  const std::string& all = *bytes;
  return text::read_slice(
      all.size(),
      [&all](std::uint64_t at, std::size_t n) {
        // substr throws past the end, so that case returns empty.
        return at >= all.size() ? std::string() : all.substr(at, n);
      },
      offset, max_bytes);
}

}  // namespace zavo::engine
