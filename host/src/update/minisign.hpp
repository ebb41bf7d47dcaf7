#pragma once
// Verification of minisign signatures: the pre-hashed algorithm (BLAKE2b-512
// of the file, signed with Ed25519) and the legacy one (the file itself signed
// with Ed25519), each with the global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zavo::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Public keys: the key line alone, the two-line key file, or the Base64 of
// that file (the form compiled into the program). Error text on failure.
std::variant<PublicKey, std::string> parse_public_key(std::string_view text);
// Signatures: the signature file, or its Base64 (the form in the manifest).
std::variant<Signature, std::string> parse_signature(std::string_view text);

// nullopt when the signature is by `key` and its trusted comment is the one
// signed; needs no file, so a signature can be judged before any download.
std::optional<std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// nullopt when `path` carries a good signature of `key`, else why not.
// Reads the file in pieces (pre-hashed) or maps it (legacy); never copies it whole.
std::optional<std::string> verify_file(const PublicKey& key, const Signature& signature,
                                       const std::string& path);

}  // namespace zavo::update
