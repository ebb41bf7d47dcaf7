// A ZIP package (the container of .docx, .xlsx, .pptx and OpenDocument
// files) read from memory, part by part, within size limits: a part's
// unpacked size is checked against its declared size, the limit and its
// packed size (a ZIP bomb stops at the limit, never fills memory).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavo/documents/reader.hpp"

namespace zavo::documents::detail {

class ZipPackage {
 public:
  // Throws DocumentError when the bytes are no ZIP archive.
  ZipPackage(std::string_view bytes, const Limits& limits);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  [[nodiscard]] bool has(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;
  // The part's bytes; nullopt when missing. Throws DocumentError past a
  // limit or for an encrypted part.
  [[nodiscard]] std::optional<std::string> read(std::string_view name);

  // A part read a piece at a time (for the XML reader over big sheets).
  class Stream {
   public:
    virtual ~Stream() = default;
    // Up to `size` bytes into `into`; 0 at the end. Throws DocumentError.
    virtual std::size_t read(char* into, std::size_t size) = 0;
  };
  [[nodiscard]] std::unique_ptr<Stream> open(std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::documents::detail
