#include "lib/open_target.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace zavo {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool host_is_or_under(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) {
    parsed.path = std::string(rest);
    return parsed;
  }
  rest.remove_prefix(2);
  const auto authority_end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  // "https://trusted.host@evil.host/" goes to evil.host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parsed.host = lower(authority.substr(0, close + 1));
  } else {
    parsed.host = lower(authority.substr(0, authority.find(':')));
  }
  const auto path_end = rest.find_first_of("?#");
  parsed.path = std::string(rest.substr(0, path_end));
  if (parsed.path.empty()) parsed.path.push_back('/');
  return parsed;
}

bool matches_open_pattern(std::string_view target) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(target.begin(), target.end(), pattern);
}

bool allowed_by_open_scope(std::string_view target, const config::OpenerHosts& hosts,
                           std::string_view cloud_base_url) {
  const auto url = parse_url(target);
  if (!url) return false;
  if (url->scheme == "mailto" || url->scheme == "tel") return true;
  // A backslash in the path could be read as a separator by some handlers.
  if (url->path.find('\\') != std::string::npos) return false;
  if (url->scheme == "http") return url->host == "127.0.0.1";
  if (url->scheme != "https") return false;

  const std::string& host = url->host;
  if (host == hosts.google_sign_in) return true;
  if (const auto cloud = parse_url(cloud_base_url);
      cloud && host == cloud->host && url->path.starts_with("/api/pagar/")) {
    return true;
  }
  if (host == hosts.asaas_sandbox || host == hosts.asaas_www || host == hosts.asaas) return true;
  if (host == hosts.pagseguro_payment || host == hosts.pagseguro_sandbox) return true;
  return host_is_or_under(host, hosts.pagseguro_domain) ||
         host_is_or_under(host, hosts.pagbank_domain);
}

bool may_open(std::string_view target, const config::OpenerHosts& hosts,
              std::string_view cloud_base_url) {
  return matches_open_pattern(target) && allowed_by_open_scope(target, hosts, cloud_base_url);
}

}  // namespace zavo
