// Providers may echo a request's credentials in their error texts ("key
// refused: Bearer sk-…"); those texts are shown, stored and logged, so every
// one is cleaned here first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavo::engine::detail {

// The credentials carried by request headers ("Name: value"): the values of
// Authorization, Proxy-Authorization, x-api-key and api-key, and the token
// alone after a scheme such as Bearer.
std::vector<std::string> credentials_in(const std::vector<std::string>& headers);

// `text` with each of `secrets` (8 characters or more) hidden wherever it
// appears, and with whatever follows an Authorization, x-api-key or api-key
// name or a Bearer scheme hidden as well.
std::string redact_credentials(std::string text, const std::vector<std::string>& secrets);

}  // namespace zavo::engine::detail
