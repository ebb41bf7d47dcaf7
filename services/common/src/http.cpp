/*
 * Provides the HTTP helpers that need no connection: case-blind header order, request lookups,
 * query decoding, response building and reason phrases. parse_query cuts the raw text at '&' and
 * '=' and only then calls percent_decode, so encoded separators survive inside keys and values.
 */
#include "zavo/http.hpp"

#include <algorithm>
#include <cctype>

namespace zavo::http {

// Neither of "Content-Type" and "content-type" sorts before the other, so a map using this order
// treats them as one key. The casts matter because tolower is undefined for negative char values.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A missing header and an empty one look the same here, whereas query_value tells them apart.
std::string Request::header(std::string_view name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Request::query_value(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

Response bytes_response(std::string body, const std::string& content_type, int status) {
  Response out;
  out.status = status;
  out.headers["Content-Type"] = content_type;
  out.body = std::move(body);
  return out;
}

// The pointer leads into `reply` and is valid only while that holds the same alternative. Other
// kinds of reply give nullptr, so callers must check.
Headers* headers_of(Reply& reply) {
  if (auto* plain = std::get_if<Response>(&reply)) return &plain->headers;
  if (auto* streamed = std::get_if<StreamResponse>(&reply)) return &streamed->headers;
  if (auto* pushed = std::get_if<PushStream>(&reply)) return &pushed->headers;
  return nullptr;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must be present and valid: "%41" becomes 4 * 16 + 1 = 65, 'A', while "%4" at the
    // end or "%zz" is copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Only a literal '+' can become a space; "%2B" was decoded above and remains a plus.
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

// "a=1&&b&a=2" gives a = "2" and b = "": empty pairs are skipped, a missing '=' means an empty
// value, and the last duplicate wins.
std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    auto value =
        eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
    out[key] = value;
  }
  return out;
}

// Returns views of literals, so they stay valid; an unlisted status gives an empty text.
std::string_view status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 426:
      return "Upgrade Required";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

}  // namespace zavo::http
