#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavo::cloud::crypto {

// Must run once before any other function here.
void init();

// Argon2id in the encoded string form (salt and parameters included).
std::string hash_password(std::string_view password);
bool verify_password(std::string_view encoded, std::string_view password);

std::string random_bytes(std::size_t n);
// 256 random bits as 64 hex digits.
std::string random_token();
// 128 random bits as 32 hex digits, for record ids.
std::string random_id();
// `n` random decimal digits.
std::string random_digits(int n);
bool equal_constant_time(std::string_view a, std::string_view b);

// Authenticated encryption with a 32-byte key; the sealed form is Base64 text
// (zavo/encoding.hpp).
std::string seal(std::string_view key, std::string_view plain);
std::optional<std::string> open(std::string_view key, std::string_view sealed);

}  // namespace zavo::cloud::crypto
