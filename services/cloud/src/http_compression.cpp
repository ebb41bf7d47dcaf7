/*
 * Gzips JSON replies in place when the client accepts it. A reply passes checks on kind, size,
 * existing encoding and content type before the request header is consulted, and one that fails
 * stays uncompressed.
 */
#include "http_compression.hpp"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

namespace zavo::cloud {

namespace {

// Below this the gzip header and the CPU cost more than they save.
constexpr std::size_t kMinBytes = 1024;
// Lists of records compress about tenfold already at a low level, where
// zlib runs several times faster than at its default.
constexpr int kLevel = 3;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

// The q value of one coding's entry ("gzip;q=0.5"); 1 without one.
double quality(std::string_view params) {
  // "level=1;q=0.5" gives 0.5. A q that is not a number gives 0, which refuses the coding.
  while (!params.empty()) {
    auto semi = params.find(';');
    std::string_view p = trim(params.substr(0, semi));
    if (p.size() > 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      try {
        return std::stod(std::string(p.substr(2)));
      } catch (const std::exception&) {
        return 0;
      }
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  const std::string header = lower(accept_encoding);
  std::string_view rest = header;
  // Kept apart so an explicit gzip entry beats the wildcard in either order: "gzip;q=0, *" is a
  // refusal, while "br, *;q=0.1" accepts. An empty header accepts nothing.
  std::optional<double> gzip;
  std::optional<double> any;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    auto semi = entry.find(';');
    std::string_view coding = trim(entry.substr(0, semi));
    double q = semi == std::string_view::npos ? 1 : quality(entry.substr(semi + 1));
    if (coding == "gzip" || coding == "x-gzip") gzip = q;
    if (coding == "*") any = q;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (gzip) return *gzip > 0;
  return any && *any > 0;
}

std::string gzip_compress(std::string_view data) {
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&z, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  // The bound covers the worst case for the settings just made, so a single deflate call with
  // Z_FINISH can complete without a loop.
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Thrown only after deflateEnd, so the stream's memory is freed on failure too.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

void compress_reply(const http::Request& req, http::Reply& reply) {
  auto* res = std::get_if<http::Response>(&reply);
  if (res == nullptr || res->body.size() < kMinBytes) return;
  if (res->body.size() > (1ULL << 31)) return;  // zlib's counters are 32 bits
  if (res->headers.count("Content-Encoding") > 0) return;
  auto type = res->headers.find("Content-Type");
  // A prefix match, so "application/json; charset=utf-8" qualifies.
  if (type == res->headers.end() || type->second.rfind("application/json", 0) != 0) return;
  auto vary = res->headers.find("Vary");
  // Set before the client's header is checked, since the plain reply depends on that header as
  // well and caches must keep both forms apart. An existing "Origin" becomes "Origin,
  // Accept-Encoding".
  res->headers["Vary"] =
      vary == res->headers.end() ? "Accept-Encoding" : vary->second + ", Accept-Encoding";
  if (!accepts_gzip(req.header("Accept-Encoding"))) return;
  res->body = gzip_compress(res->body);
  res->headers["Content-Encoding"] = "gzip";
}

}  // namespace zavo::cloud
