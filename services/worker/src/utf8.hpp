// UTF-8 helpers for text that must go out as WebSocket text frames or JSON.
#pragma once

#include <string>
#include <string_view>

namespace zavo::worker::utf8 {

// Length of the longest prefix made only of complete, valid sequences.
std::size_t valid_prefix_length(std::string_view text);

// True when text[from..] is the start of a valid sequence cut short.
bool is_incomplete_tail(std::string_view text, std::size_t from);

// Splits a byte stream into valid text: `carry` holds an incomplete sequence
// between calls; invalid bytes become U+FFFD. Never splits a character.
class StreamDecoder {
 public:
  std::string feed(std::string_view bytes);
  std::string flush();  // what is left, with an incomplete tail replaced

 private:
  std::string carry_;
};

// ASCII and Latin-1 letters lower-cased; other bytes unchanged.
std::string fold_case(std::string_view text);

}  // namespace zavo::worker::utf8
