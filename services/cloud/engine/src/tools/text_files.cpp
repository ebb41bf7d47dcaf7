/*
 * Translates a file's bytes into the text the tools work on and back again. as_text records the
 * encoding and line endings it found, and in_form_of takes that same record to rebuild the bytes.
 */
#include "tools/text_files.hpp"

namespace zavo::engine::detail {

std::optional<TextFile> as_text(const std::string& bytes) {
  auto decoded = text::decode(bytes);
  if (!decoded) return std::nullopt;
  // Must be read before the conversion or the move below changes the text.
  const bool crlf = text::uses_crlf(decoded->text);
  return TextFile{crlf ? text::crlf_to_lf(decoded->text) : std::move(decoded->text),
                  decoded->encoding, crlf};
}

FileBytes in_form_of(const std::string& content, const TextFile& form) {
  // Brought to LF first, so content with mixed endings comes out uniform.
  text::Encoded e = text::encode(form.crlf ? text::lf_to_crlf(text::crlf_to_lf(content)) : content,
                                 form.encoding);
  if (e.unfit.empty()) return {std::move(e.bytes), {}};
  std::string chars;
  for (std::size_t i = 0; i < e.unfit.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx; any other byte starts a character and gets a
    // space before it, so "€™" is listed as "€ ™".
    const bool starts_char = (static_cast<unsigned char>(e.unfit[i]) & 0xC0U) != 0x80U;
    if (starts_char && i > 0) chars += ' ';
    chars += e.unfit[i];
  }
  return {std::move(e.bytes), "o arquivo estava em " + std::string(text::label_of(form.encoding)) +
                                  ", que não tem " + chars +
                                  "; ele fica em UTF-8 com BOM para não perder esses caracteres"};
}

std::string not_text(const std::string& rel, std::size_t size) {
  return "o arquivo " + rel + " não é de texto (" + std::to_string(size) +
         " bytes); ele não pode ser lido nem editado como texto";
}

}  // namespace zavo::engine::detail
