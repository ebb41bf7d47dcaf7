#pragma once

#include <string>
#include <string_view>

namespace zavo::cloud {

std::string trim(std::string_view s);
bool valid_utf8(std::string_view s);
// Number of code points; invalid bytes count as one each.
std::size_t utf8_length(std::string_view s);
std::string url_encode(std::string_view s);
std::string url_decode(std::string_view s);
// Case-folds ASCII only; enough for search in Portuguese text after folding accents.
std::string fold_for_search(std::string_view s);

}  // namespace zavo::cloud
