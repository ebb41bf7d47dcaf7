/*
 * Draws raw bytes from libsodium, writes them as lowercase hex and wipes the buffer before
 * returning.
 */
#include "lib/worker_token.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace zavo {

std::string new_worker_token() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium indisponível");
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Two digits a byte plus the closing NUL: 65 characters, of which 64 are returned.
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return std::string(hex.data(), bytes.size() * 2);
}

}  // namespace zavo
