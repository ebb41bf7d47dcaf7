// Base64 and SHA-256 for every program: both ends of the worker channel, the
// agent's pictures and the service's stored hashes use these, so what one side
// encodes the other decodes by the same rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zavo::encoding {

// Standard alphabet with padding, no line breaks.
std::string to_base64(std::string_view bytes);

// The inverse of to_base64: standard alphabet, padded to whole groups of
// four; nullopt for anything else (a stray character, a misplaced '=').
std::optional<std::string> from_base64(std::string_view text);

// Lower-case hex digits of `bytes`.
std::string to_hex(std::string_view bytes);

// Lower-case hex SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

// SHA-256 of data that arrives in pieces (downloads, large files).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view piece);
  // Lower-case hex digest of everything given so far; ends this hash.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zavo::encoding
