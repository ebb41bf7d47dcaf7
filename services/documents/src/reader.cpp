/*
 * Sends a document to the extractor for its kind and returns one bounded part, or joins the parts
 * into one text. Word-processor and plain text come back from their extractors complete and are
 * cut by flowing() at a byte offset; workbooks, presentations, PDFs and delimited files do their
 * own paging. Both ways leave in Reading::next the place to go on from, and read_all() feeds it
 * back as the next starting point until it is absent or enough text is gathered.
 */
#include "zavo/documents/reader.hpp"

#include "formats.hpp"

using zavo::documents::detail::offset_at;
#include "zavo/text_encoding.hpp"

namespace zavo::documents {

namespace {

// Flowing text from a byte offset, cut at a character boundary.
Reading flowing(Kind kind, const std::string& all, const Options& options) {
  Reading reading;
  reading.kind = kind;
  // The offset is clamped before char_boundary sees it; the check that follows uses the value as
  // asked. An offset equal to the size is accepted and gives an empty last part.
  const std::size_t offset = text::char_boundary(all, std::min(options.from.offset, all.size()));
  if (options.from.offset > all.size()) {
    throw DocumentError("o texto do documento tem " + std::to_string(all.size()) +
                        " caracteres; peça um offset menor");
  }
  // The boundary is found in the substring, so offset is added back to make end a position in the
  // whole text, which is what the next request must carry.
  const std::size_t end =
      offset + text::char_boundary(std::string_view(all).substr(offset), options.limits.max_chars);
  reading.text = all.substr(offset, end - offset);
  if (end < all.size()) {
    reading.next = offset_at(end);
    reading.next_hint = "leia de novo com offset " + std::to_string(end);
  }
  return reading;
}

std::string text_of(std::string_view bytes) {
  auto decoded = text::decode(bytes);
  if (!decoded) throw DocumentError("o arquivo não é de texto");
  // The explicit move is needed because a member of decoded is returned, which would otherwise be
  // copied.
  return std::move(decoded->text);
}

}  // namespace

Reading read(Kind kind, std::string_view bytes, const Options& options) {
  switch (kind) {
    case Kind::docx:
      return flowing(kind, detail::docx_text(bytes, options.limits), options);
    case Kind::odt:
      return flowing(kind, detail::odt_text(bytes, options.limits), options);
    case Kind::rtf:
      return flowing(kind, detail::rtf_text(bytes, options.limits), options);
    case Kind::xlsx:
      return detail::xlsx_read(bytes, options);
    case Kind::ods:
      return detail::ods_read(bytes, options);
    case Kind::pptx:
      return detail::pptx_read(bytes, options);
    case Kind::pdf:
      return detail::pdf_read(bytes, options);
    case Kind::delimited:
      return detail::delimited_read(text_of(bytes), options);
    case Kind::text:
      return flowing(kind, text_of(bytes), options);
    case Kind::unknown:
      break;
  }
  throw DocumentError("o arquivo não é um documento que possa ser lido como texto");
}

FullText read_all(Kind kind, std::string_view bytes, std::size_t max_chars, const Ocr& ocr) {
  FullText all;
  Options options;
  options.ocr = ocr;
  // Caps one part at 1048576 bytes. With max_chars at 3000000 and full parts, the loop stops after
  // the third, at 3145728 bytes: the last part is appended whole, so the result can pass
  // max_chars.
  options.limits.max_chars = std::min<std::size_t>(max_chars, 1u << 20);
  // The bound on parts ends the loop even if the readings keep naming a next place.
  for (int part = 0; part < 100000; ++part) {
    Reading r = read(kind, bytes, options);
    all.text += r.text;
    if (!r.next) return all;
    if (all.text.size() >= max_chars) break;
    options.from = *r.next;
  }
  // Reached only when more was left to read, either at the size limit or at the bound on parts.
  all.complete = false;
  return all;
}

}  // namespace zavo::documents
