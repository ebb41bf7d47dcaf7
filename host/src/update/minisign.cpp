/*
 * Parses minisign keys and signatures into fixed-size arrays and checks a downloaded file against
 * them with libsodium. Both parsers accept the text itself or its Base64, split it into lines and
 * copy the fields out of the decoded bytes by offset. Verification starts with the key id and the
 * signed comment, then covers either the file's digest or its bytes, as the signature's algorithm
 * letters decide. Only the file reading differs between Windows and the other systems. Problems
 * come back as texts, with nullopt for success.
 */
#include "update/minisign.hpp"

#include <sodium.h>
#ifdef _WIN32  // plain stream reads; no mmap
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

namespace zavo::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The static runs sodium_init once, even with several threads calling. The library returns 1 when
// it was already set up, hence the test for zero or more rather than for zero.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  text = trim(text);
  // Nothing to decode: libsodium must not be handed an empty (null) buffer.
  if (text.empty()) return std::nullopt;
  // Decoded data is never longer than its Base64, so the text's length is room enough; the real
  // length is cut to below.
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  // No characters are ignored and no end pointer is asked for, so a line break inside the text or
  // anything left over after it makes the decoding fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The views point into the caller's text, which has to outlive them; the parsers keep it in a
// local string for that reason. Blank lines are dropped and a carriage return is trimmed, so
// "a\r\n\r\nb" gives two lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trim(text.substr(0, end));
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// A file given as itself or as its Base64.
std::string as_file(std::string_view text) {
  // The comment prefix decides which form was given. A bare key line is valid Base64 as well, but
  // does not decode to that prefix, so it falls through to the end and is returned unchanged.
  if (trim(text).starts_with(kUntrusted)) return std::string(text);
  if (auto decoded = base64(text); decoded && !decoded->empty()) {
    std::string file(decoded->begin(), decoded->end());
    if (trim(file).starts_with(kUntrusted)) return file;
  }
  return std::string(text);
}

#ifdef _WIN32
// The path is UTF-8 text; a narrow path would be read in the code page.
std::ifstream open_download(const std::string& path) {
  return std::ifstream(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary);
}

std::optional<std::string> hash_file(const std::string& path,
                                     std::array<std::uint8_t, 64>& digest) {
  std::ifstream in = open_download(path);
  if (!in) return "não foi possível ler o arquivo baixado";
  crypto_generichash_state state;
  // No key and a 64-byte output make this BLAKE2b-512, the digest that pre-hashed signatures
  // cover.
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the stream's fail state, but its bytes still
    // count: they are hashed before the loop looks at the stream again.
    const auto n = in.gcount();
    if (n > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(n));
    }
  }
  // End of file also leaves the stream in a failed state, so only the bad bit is taken for a read
  // error.
  if (in.bad()) return "não foi possível ler o arquivo baixado";
  crypto_generichash_final(&state, digest.data(), digest.size());
  return std::nullopt;
}

// Legacy signatures cover the bytes themselves.
std::optional<std::string> verify_mapped(const PublicKey& key, const Signature& signature,
                                         const std::string& path) {
  std::ifstream in = open_download(path);
  if (!in) return "não foi possível ler o arquivo baixado";
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (in.bad()) return "não foi possível ler o arquivo baixado";
  // An empty vector may give a null data pointer; this byte provides a valid address to go with
  // length zero.
  const unsigned char empty = 0;
  const bool good =
      crypto_sign_verify_detached(signature.signature.data(), data.empty() ? &empty : data.data(),
                                  data.size(), key.key.data()) == 0;
  if (!good) return "a assinatura não confere com o arquivo";
  return std::nullopt;
}
#else
// Owns one descriptor and closes it on each way out of a function. Copying is deleted because two
// owners would close the same number twice. A negative value, from a failed open, is held but not
// closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::string> hash_file(const std::string& path,
                                     std::array<std::uint8_t, 64>& digest) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return "não foi possível ler o arquivo baixado";
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so trying again neither loses
      // nor repeats bytes.
      if (errno == EINTR) continue;
      return "não foi possível ler o arquivo baixado";
    }
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  crypto_generichash_final(&state, digest.data(), digest.size());
  return std::nullopt;
}

// Legacy signatures cover the bytes themselves: map the file rather than read it.
std::optional<std::string> verify_mapped(const PublicKey& key, const Signature& signature,
                                         const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
    return "não foi possível ler o arquivo baixado";
  const auto size = static_cast<std::size_t>(info.st_size);
  const unsigned char empty = 0;
  const unsigned char* data = &empty;
  void* mapped = MAP_FAILED;
  // mmap refuses a length of zero. An empty file therefore keeps `data` on the single byte above
  // and `mapped` at MAP_FAILED, which later also tells that there is nothing to unmap.
  if (size > 0) {
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED) return "não foi possível ler o arquivo baixado";
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    data = static_cast<const unsigned char*>(mapped);
  }
  const bool good =
      crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data()) == 0;
  // Unmapped only now, since the signature check reads through the mapping; its verdict is already
  // kept in `good`.
  if (mapped != MAP_FAILED) ::munmap(mapped, size);
  if (!good) return "a assinatura não confere com o arquivo";
  return std::nullopt;
}
#endif

}  // namespace

std::variant<PublicKey, std::string> parse_public_key(std::string_view text) {
  const std::string file = as_file(text);
  const auto all = lines(file);
  std::string_view key_line;
  // A lone line must be the key itself; with two lines the first must be the comment. `key_line`
  // remains a view into `file`.
  if (all.size() == 1 && !all[0].starts_with(kUntrusted)) {
    key_line = all[0];
  } else if (all.size() == 2 && all[0].starts_with(kUntrusted)) {
    key_line = all[1];
  } else {
    return std::string("chave pública de atualização em formato desconhecido");
  }
  const auto bytes = base64(key_line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the copy offsets 2 and
  // 10 below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::string("chave pública de atualização inválida");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

std::variant<Signature, std::string> parse_signature(std::string_view text) {
  if (trim(text).empty()) return std::string("a atualização veio sem assinatura");
  const std::string file = as_file(text);
  const auto all = lines(file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Lines were trimmed, so a trusted comment with no text loses the space its prefix
  // ends in and is refused.
  if (all.size() != 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted)) {
    return std::string("assinatura em formato desconhecido");
  }
  const auto bytes = base64(all[1]);
  const auto global = base64(all[3]);
  // 74 is 2 of algorithm, 8 of key id and 64 of signature; the global signature is its 64 bytes
  // alone.
  if (!bytes || bytes->size() != 74 || !global || global->size() != 64) {
    return std::string("assinatura inválida");
  }
  Signature signature;
  const char a = static_cast<char>((*bytes)[0]);
  const char b = static_cast<char>((*bytes)[1]);
  // Only the case of the second letter differs: "ED" signs the digest, "Ed" the file itself.
  if (a == 'E' && b == 'D') {
    signature.prehashed = true;
  } else if (a != 'E' || b != 'd') {
    return std::string("algoritmo de assinatura desconhecido");
  }
  std::memcpy(signature.key_id.data(), bytes->data() + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), bytes->data() + 10, signature.signature.size());
  signature.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  std::memcpy(signature.global_signature.data(), global->data(), signature.global_signature.size());
  return signature;
}

std::optional<std::string> verify_trusted_comment(const PublicKey& key,
                                                  const Signature& signature) {
  if (!sodium_ready()) return "biblioteca de criptografia indisponível";
  // The id is only a label that allows a clearer message; the proof is the check with the key
  // below.
  if (signature.key_id != key.key_id) return "a assinatura foi feita com outra chave";

  // The trusted comment is bound to the signature, not to the file.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the comment, in that order: a 30-byte
  // comment makes 94 bytes. A comment taken from another signature therefore does not match.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return "o comentário confiável da assinatura foi alterado";
  }
  return std::nullopt;
}

std::optional<std::string> verify_file(const PublicKey& key, const Signature& signature,
                                       const std::string& path) {
  // Has to come first: it also initialises libsodium, which the hashing below relies on.
  if (auto problem = verify_trusted_comment(key, signature)) return problem;
  if (!signature.prehashed) return verify_mapped(key, signature, path);
  std::array<std::uint8_t, 64> digest{};
  if (auto error = hash_file(path, digest)) return error;
  // Here the signed message is the 64-byte digest, not the file's contents.
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return "a assinatura não confere com o arquivo";
  }
  return std::nullopt;
}

}  // namespace zavo::update
