// multipart/form-data bodies (RFC 7578) for the provider calls that upload a
// file, such as an audio transcription.
#pragma once

#include <string>
#include <vector>

namespace zavo::engine::detail {

struct FormField {
  std::string name;
  std::string value;
  // A file part: its name and media type; empty for a plain field.
  std::string filename;
  std::string content_type;
};

struct MultipartBody {
  std::string content_type;  // "multipart/form-data; boundary=…"
  std::string body;
};

// The fields in order, under a boundary that occurs in none of their values.
MultipartBody multipart_form(const std::vector<FormField>& fields);

}  // namespace zavo::engine::detail
