// What text for people may hold: an account's e-mail address and display
// name (also used in mail headers), and the names and descriptions people give
// to what they keep here. Hidden characters are refused.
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

// Text of several lines (a task's description): UTF-8 without control
// characters (C0, DEL, C1) other than tabs and line breaks.
bool multiline_text_valid(std::string_view text);

}  // namespace zavo::cloud
