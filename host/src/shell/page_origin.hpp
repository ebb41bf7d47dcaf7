#pragma once
// Origins of the web view's pages, as the grant compares them.
#include <string>

namespace zavo::shell {

// The origin (scheme://host[:port]) of an address; "null" when it has none.
std::string origin_of(const std::string& uri);

}  // namespace zavo::shell
