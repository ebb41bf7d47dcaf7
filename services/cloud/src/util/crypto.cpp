/*
 * Wraps libsodium for password hashing, random values, constant-time comparison and secret-key
 * encryption. Random tokens and ids are hex text built on random_bytes. seal and open are a pair:
 * seal puts a random nonce before the ciphertext and encodes the whole as Base64, and open
 * reverses this, returning nullopt for input it cannot authenticate.
 */
#include "util/crypto.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "zavo/encoding.hpp"

namespace zavo::cloud::crypto {

namespace {

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

void init() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool verify_password(std::string_view encoded, std::string_view password) {
  // The verifier expects a NUL-terminated string, which a string_view does not guarantee, hence
  // the copy.
  std::string enc(encoded);
  return crypto_pwhash_str_verify(enc.c_str(), password.data(), password.size()) == 0;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string random_token() { return encoding::to_hex(random_bytes(32)); }

std::string random_id() { return encoding::to_hex(random_bytes(16)); }

std::string random_digits(int n) {
  std::string out;
  // randombytes_uniform avoids the bias of a plain modulo; leading zeros are kept because the
  // result is text.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string seal(std::string_view key, std::string_view plain) {
  if (key.size() != crypto_secretbox_KEYBYTES) throw std::runtime_error("bad key size");
  // Layout is nonce (24 bytes), then tag (16), then ciphertext: 5 bytes of text make 45 raw bytes,
  // or 60 Base64 characters.
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // A nonce must not repeat under one key, so each call draws a new one.
  randombytes_buf(o, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(o + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(), o, bytes(key));
  return encoding::to_base64(out);
}

std::optional<std::string> open(std::string_view key, std::string_view sealed) {
  if (key.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
  auto raw = encoding::from_base64(sealed);
  // This check also keeps the unsigned subtraction below from wrapping; exactly 40 bytes is valid
  // and opens to an empty string.
  if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const unsigned char* r = bytes(*raw);
  std::string out(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                 r + crypto_secretbox_NONCEBYTES,
                                 raw->size() - crypto_secretbox_NONCEBYTES, r, bytes(key)) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zavo::cloud::crypto
