/*
 * Cuts an address down to scheme, host and port; without a host it gives the text "null".
 */
#include "shell/page_origin.hpp"

#include "lib/open_target.hpp"

namespace zavo::shell {

std::string origin_of(const std::string& uri) {
  const auto parsed = parse_url(uri);
  if (!parsed || parsed->host.empty()) return "null";
  // Keep the port as written: the dev server's origin carries one.
  const auto scheme_end = uri.find("://");
  const auto authority_start = scheme_end + 3;
  // With no path this is npos, and the substr below runs to the end.
  const auto authority_end = uri.find_first_of("/?#", authority_start);
  std::string authority = uri.substr(authority_start, authority_end - authority_start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string lowered;
  for (char c : authority) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return parsed->scheme + "://" + lowered;
}

}  // namespace zavo::shell
