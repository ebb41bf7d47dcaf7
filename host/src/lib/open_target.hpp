#pragma once
// Rules for the shell-open command: which addresses may be handed to the
// system's default handler.
#include <optional>
#include <string>
#include <string_view>

#include "lib/config.hpp"

namespace zavo {

struct ParsedUrl {
  std::string scheme;  // lower-case, without ':'
  std::string host;    // lower-case, without user info and port
  std::string path;    // starts with '/' when present
};

std::optional<ParsedUrl> parse_url(std::string_view url);

// The shape every target must have: mailto:, tel:, http:// or https:// followed
// by a word character and more.
bool matches_open_pattern(std::string_view target);

// The address allow-list attached to the shell-open command. It restricts web
// addresses only; mailto: and tel: targets pass on the pattern alone.
bool allowed_by_open_scope(std::string_view target, const config::OpenerHosts& hosts,
                           std::string_view cloud_base_url);

// Decision for an explicit shell-open call from the interface.
bool may_open(std::string_view target, const config::OpenerHosts& hosts,
              std::string_view cloud_base_url);

}  // namespace zavo
