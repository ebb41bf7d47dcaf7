// The text of user files: which encoding their bytes are in, their text as
// UTF-8 (what JSON carries), and the bytes of a new text in the file's own
// encoding. Users' files are UTF-8, UTF-16 with a BOM, or Windows-1252.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zavo::text {

enum class Encoding { utf8, utf8_bom, utf16le, utf16be, windows1252 };

// "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "windows-1252".
std::string_view name_of(Encoding encoding);
std::optional<Encoding> encoding_named(std::string_view name);
// For messages: "UTF-8", "UTF-8 com BOM", "UTF-16", "Windows-1252".
std::string_view label_of(Encoding encoding);

struct Decoded {
  std::string text;  // valid UTF-8, BOM removed
  Encoding encoding = Encoding::utf8;
};

// UTF-8 with or without BOM, UTF-16 with BOM, else Windows-1252. A BOM
// counts only when the bytes after it decode in its encoding; otherwise the
// other rules read the file ("ÿþ" and "ï»¿" also open Windows-1252 texts).
// Nullopt for bytes that are no text: NUL bytes outside valid UTF-16.
// Decoding and encoding back in the same encoding gives the same bytes.
std::optional<Decoded> decode(std::string_view bytes);

struct Encoded {
  std::string bytes;
  Encoding encoding = Encoding::utf8;  // differs from the wanted one when `unfit` is set
  std::string unfit;                   // up to 5 characters the wanted encoding lacks
};

// `text` (valid UTF-8) in `wanted`. A character that Windows-1252 lacks makes
// the whole text UTF-8 with a BOM, so no character is lost and programs that
// guess encodings still read it right.
Encoded encode(std::string_view text, Encoding wanted);

// Every line ends in CRLF (and there is at least one).
bool uses_crlf(std::string_view text);
std::string crlf_to_lf(std::string_view text);
// Lone LFs become CRLF; existing CRLFs stay.
std::string lf_to_crlf(std::string_view text);

bool is_valid_utf8(std::string_view text);
// Invalid sequences replaced with U+FFFD.
std::string to_valid_utf8(std::string_view text);
// The longest prefix of at most `max_bytes` that does not split a character.
std::size_t char_boundary(std::string_view text, std::size_t max_bytes);

// Large files are read a piece at a time, never whole.

// The encoding of a file told by its first bytes (a prefix may end inside a
// character), by the rules of decode(); nullopt when they are no text.
std::optional<Encoding> guess_encoding(std::string_view head);

// A piece of a file, decoded to UTF-8 with its line endings as they are.
struct Slice {
  bool is_text = true;
  std::string text;
  std::uint64_t begin = 0;  // bytes of the file the text came from: [begin, end)
  std::uint64_t end = 0;
  std::uint64_t size = 0;  // the whole file's
  Encoding encoding = Encoding::utf8;
  bool crlf = false;  // its lines end in CRLF (uses_crlf)
};

// Gives up to `n` bytes of the file from byte `offset`.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t n)>;

// At most `max_bytes` of a file of `size` bytes from about `offset`: the
// start moves past a BOM and to a whole character, the end back to just after
// a line break (to a whole character when the piece holds none), so no line
// is split between pieces and `end` is where the next piece starts. Reads
// the file's first 64 KiB and the piece, nothing else.
Slice read_slice(std::uint64_t size, const ReadAt& read_at, std::uint64_t offset,
                 std::size_t max_bytes);

}  // namespace zavo::text
