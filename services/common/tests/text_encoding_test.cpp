/*
 * Checks that text in several encodings is recognised from its bytes, turned into UTF-8 and
 * written back unchanged, and that the helpers for line endings and UTF-8 cuts keep their rules.
 * The central table drives decoding and then encoding of the same row, so a loss in either
 * direction shows up. Other tests cover what happens when the wanted encoding cannot hold the
 * text, and the names of encodings.
 */
#include "zavo/text_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zavo::text {
namespace {

// One row of the decoding table. The bytes are a std::string because some rows contain NUL; those
// are built with an explicit length, since a plain literal would end at the first one.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::optional<Encoding> encoding;  // nullopt: not text
  std::string text;
};

// Rows where UTF-8 and UTF-16 both fail fall back to Windows-1252 when they hold no NUL, and are
// no text when they do. In the big-endian row, D83D DE00 joins to U+1F600, which is F0 9F 98 80 in
// UTF-8. Literals are split, or a letter written as \x63, because a hex escape swallows any hex
// digit that follows it.
const DecodeCase kDecodeCases[] = {
    {"ascii", "linha 1\nlinha 2", Encoding::utf8, "linha 1\nlinha 2"},
    {"utf-8", "a\xC3\xA7\xC3\xA3o", Encoding::utf8, "ação"},
    {"utf-8 with BOM", "\xEF\xBB\xBF\xC3\xA7", Encoding::utf8_bom, "ç"},
    {"latin-1", "A\xE7\xE3o \xE9 f\xE1\x63il", Encoding::windows1252, "Ação é fácil"},
    {"windows-1252 punctuation", "\x80 \x93x\x94 \x85 \x96", Encoding::windows1252, "€ “x” … –"},
    {"undefined windows-1252 byte", "a\x81z", Encoding::windows1252, "a\xC2\x81z"},
    {"utf-16le with BOM", std::string("\xFF\xFE\x41\x00\xE7\x00\x0A\x00", 8), Encoding::utf16le,
     "Aç\n"},
    {"utf-16be surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\x21", 8),
     Encoding::utf16be, "\xF0\x9F\x98\x80!"},
    {"utf-16 of odd length", std::string("\xFF\xFE\x41\x00\x42", 5), std::nullopt, ""},
    {"utf-16 lone low surrogate", std::string("\xFF\xFE\x00\xDC", 4), std::nullopt, ""},
    // Bytes after a UTF-16 BOM that are no UTF-16: Windows-1252 texts that
    // happen to open with "ÿþ" or "þÿ" keep every character.
    {"windows-1252 opening with \"ÿþ\", odd length",
     "\xFF\xFE"
     "abc",
     Encoding::windows1252, "ÿþabc"},
    {"windows-1252 opening with \"þÿ\", odd length", "\xFE\xFF\xE9 f\xE1\x63il",
     Encoding::windows1252, "þÿé fácil"},
    {"windows-1252 opening with \"ÿþ\", a lone high surrogate", "\xFF\xFE\x3D\xD8",
     Encoding::windows1252, "ÿþ=Ø"},
    {"windows-1252 opening with \"ÿþ\", a lone low surrogate",
     "\xFF\xFE"
     "A\xDC",
     Encoding::windows1252, "ÿþAÜ"},
    {"windows-1252 opening with \"þÿ\", a high surrogate before a letter",
     std::string("\xFE\xFF\xD8=\x00"
                 "A",
                 6),
     std::nullopt, ""},
    {"binary with NUL", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16), std::nullopt, ""},
    {"overlong utf-8 is no utf-8", "\xC0\xAF", Encoding::windows1252, "À¯"},
    {"utf-8 surrogate is no utf-8", "\xED\xA0\x80", Encoding::windows1252, "í\xC2\xA0€"},
    {"utf-8 cut short is no utf-8", "fim \xC3", Encoding::windows1252, "fim Ã"},
    {"BOM before latin-1", "\xEF\xBB\xBF\xE7", Encoding::windows1252, "ï»¿ç"},
};

TEST(TextDecoding, DetectsTheEncodingAndDecodesAndEncodesBackToTheSameBytes) {
  for (const auto& c : kDecodeCases) {
    auto decoded = decode(c.bytes);
    // Fatal on purpose: past this line both optionals are set or both are empty, so the
    // dereferences below are valid.
    ASSERT_EQ(decoded.has_value(), c.encoding.has_value()) << c.name;
    if (!decoded) continue;
    EXPECT_EQ(decoded->encoding, *c.encoding) << c.name;
    EXPECT_EQ(decoded->text, c.text) << c.name;
    EXPECT_TRUE(is_valid_utf8(decoded->text)) << c.name;
    Encoded back = encode(decoded->text, decoded->encoding);
    // Compares with the original input, BOM included, so a file opened and saved untouched does
    // not change.
    EXPECT_EQ(back.bytes, c.bytes) << c.name;
    EXPECT_EQ(back.unfit, "") << c.name;
  }
}

TEST(TextDecoding, EveryWindows1252ByteComesBack) {
  std::string all;
  // Starts at 1 because a NUL would make the bytes count as binary. The counter is an int since an
  // unsigned char could never reach 256 and the loop would not end.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto decoded = decode(all);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->encoding, Encoding::windows1252);
  // Includes bytes Windows-1252 leaves undefined; 0x81, for one, becomes U+0081 and must return as
  // the same byte.
  EXPECT_EQ(encode(decoded->text, Encoding::windows1252).bytes, all);
}

TEST(TextEncoding, ACharacterWindows1252LacksMakesTheTextUtf8WithBom) {
  // The encoding asked for and the one used differ when a character does not fit: the whole text
  // then switches to UTF-8 with BOM. The unfit characters are listed once each in order of
  // appearance, so "a → b ✓ c →" gives "→✓".
  struct Case {
    const char* text;
    Encoding wanted;
    std::string bytes;
    Encoding used;
    const char* unfit;
  } cases[] = {
      {"Ação € “ok”", Encoding::windows1252, "A\xE7\xE3o \x80 \x93ok\x94", Encoding::windows1252,
       ""},
      {"a → b ✓ c →", Encoding::windows1252,
       "\xEF\xBB\xBF"
       "a → b ✓ c →",
       Encoding::utf8_bom, "→✓"},
      {"Aç", Encoding::utf16le, std::string("\xFF\xFE\x41\x00\xE7\x00", 6), Encoding::utf16le, ""},
      {"ç", Encoding::utf8_bom, "\xEF\xBB\xBF\xC3\xA7", Encoding::utf8_bom, ""},
  };
  for (const auto& c : cases) {
    Encoded e = encode(c.text, c.wanted);
    EXPECT_EQ(e.bytes, c.bytes) << c.text;
    EXPECT_EQ(e.encoding, c.used) << c.text;
    EXPECT_EQ(e.unfit, c.unfit) << c.text;
  }
}

TEST(TextEncoding, NamesGoBothWays) {
  for (auto e : {Encoding::utf8, Encoding::utf8_bom, Encoding::utf16le, Encoding::utf16be,
                 Encoding::windows1252}) {
    // The two functions must be inverses, or a stored name would bring back another encoding.
    EXPECT_EQ(encoding_named(name_of(e)), e);
  }
  EXPECT_EQ(encoding_named("latin-9"), std::nullopt);
}

TEST(LineEndings, CrlfIsKeptOnlyWhenEveryLineHasIt) {
  // A last line without a terminator does not count against CRLF, but a single bare LF does, and a
  // text with no line break is not CRLF.
  struct Case {
    const char* text;
    bool crlf;
  } cases[] = {{"a\r\nb\r\n", true}, {"a\r\nb", true},      {"a\nb\n", false},
               {"a\r\nb\n", false},  {"sem quebra", false}, {"\n", false}};
  for (const auto& c : cases) EXPECT_EQ(uses_crlf(c.text), c.crlf) << c.text;
  // A CR without LF after it is ordinary content and stays.
  EXPECT_EQ(crlf_to_lf("a\r\nb\nc\r"), "a\nb\nc\r");
  // The CRLF already there must not become CR CR LF, so mixed input comes out uniform.
  EXPECT_EQ(lf_to_crlf("a\r\nb\nc\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(lf_to_crlf(crlf_to_lf("x\r\ny\r\n")), "x\r\ny\r\n");
}

TEST(Utf8Text, InvalidBytesAreReplacedAndCutsKeepCharactersWhole) {
  // E7 opens a three-byte sequence, but z does not continue it: the broken lead becomes one U+FFFD
  // (EF BF BD) and z is kept. The C3 cut off at the end gets the same.
  EXPECT_EQ(to_valid_utf8("a\xE7z \xC3"), "a\xEF\xBF\xBDz \xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("ação"), "ação");
  const std::string s = "ação";  // a, ç (2 bytes), ã (2 bytes), o
  EXPECT_EQ(char_boundary(s, 0), 0u);
  // The string takes 6 bytes, with ç at 1-2 and ã at 3-4. Offset 2 falls inside ç and moves back
  // to 1, offset 4 moves back to 3, and an offset past the end is held to the size.
  EXPECT_EQ(char_boundary(s, 2), 1u);
  EXPECT_EQ(char_boundary(s, 3), 3u);
  EXPECT_EQ(char_boundary(s, 4), 3u);
  EXPECT_EQ(char_boundary(s, 99), s.size());
  // The longest step back: three continuation bytes lie between the offset and the start of the
  // character.
  EXPECT_EQ(char_boundary("\xF0\x9F\x98\x80", 3), 0u);
}

}  // namespace
}  // namespace zavo::text
