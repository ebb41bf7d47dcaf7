// A text file as the model sees it, UTF-8 with LF line endings, and the form
// its bytes take on disk, so that a change is written back in that form.
#pragma once

#include <optional>
#include <string>

#include "zavo/text_encoding.hpp"

namespace zavo::engine::detail {

struct TextFile {
  std::string text;
  text::Encoding encoding = text::Encoding::utf8;
  bool crlf = false;
};

// Nullopt when the bytes are not text.
std::optional<TextFile> as_text(const std::string& bytes);

struct FileBytes {
  std::string bytes;
  std::string note;  // for the model and the user when the encoding could not be kept
};

// `content` in the encoding and line endings of `form`.
FileBytes in_form_of(const std::string& content, const TextFile& form);

// Why `rel` cannot be read or edited as text.
std::string not_text(const std::string& rel, std::size_t size);

}  // namespace zavo::engine::detail
