// What an account's e-mail address and display name may hold. Both are shown
// to people and used in mail headers, so hidden characters are refused.
#pragma once

#include <string_view>

namespace zavo::cloud {

// A lower-cased address: dot-atom local part of at most 64 characters, a
// domain of at least two labels (letters, digits, inner hyphens) whose last is
// not numeric, 254 characters in all.
bool email_valid(std::string_view email);

// UTF-8 without control characters (C0, DEL, C1), line or paragraph
// separators, or the marks that reorder text direction.
bool display_name_valid(std::string_view name);

}  // namespace zavo::cloud
