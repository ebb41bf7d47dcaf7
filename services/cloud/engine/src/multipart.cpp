#include "multipart.hpp"

#include <cstdint>
#include <random>
#include <stdexcept>

namespace zavo::engine::detail {

namespace {

std::string random_boundary(std::mt19937_64& rng) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
  std::string b = "----zavo-form-";
  for (int i = 0; i < 24; ++i) b += kDigits[pick(rng)];
  return b;
}

bool appears_in(const std::vector<FormField>& fields, const std::string& boundary) {
  for (const auto& f : fields) {
    if (f.value.find(boundary) != std::string::npos) return true;
  }
  return false;
}

// Names and file names travel in a quoted header parameter: a quote or a
// line break there would end it early, so they are replaced.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += (c == '"' || c == '\r' || c == '\n' || c == '\\') ? '_' : c;
  return out + "\"";
}

}  // namespace

MultipartBody multipart_form(const std::vector<FormField>& fields) {
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::string boundary = random_boundary(rng);
  // A value that happens to hold the boundary would cut its part short.
  for (int tries = 0; appears_in(fields, boundary); ++tries) {
    if (tries == 16) throw std::runtime_error("não foi possível montar o formulário do envio");
    boundary = random_boundary(rng);
  }
  std::size_t size = 0;
  for (const auto& f : fields) size += f.value.size() + 160;
  MultipartBody out;
  out.content_type = "multipart/form-data; boundary=" + boundary;
  out.body.reserve(size + boundary.size() + 8);
  for (const auto& f : fields) {
    out.body += "--" + boundary + "\r\n";
    out.body += "Content-Disposition: form-data; name=" + quoted(f.name);
    if (!f.filename.empty()) out.body += "; filename=" + quoted(f.filename);
    out.body += "\r\n";
    if (!f.content_type.empty()) out.body += "Content-Type: " + f.content_type + "\r\n";
    out.body += "\r\n";
    out.body += f.value;
    out.body += "\r\n";
  }
  out.body += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace zavo::engine::detail
