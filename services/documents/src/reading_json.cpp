/*
 * Carries reading requests and their results between JSON and the reader. A request for a whole
 * document goes through read_all(); otherwise the request becomes a Selection, read() returns one
 * part, and its "proxima" object has the same fields a request takes, so a caller can send them
 * back to go on. Content that is not an extracted kind is answered with "documento" false, unless
 * it looks like a damaged document, which is an error.
 */
#include "zavo/documents/reading_json.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace zavo::documents {

using nlohmann::json;

namespace {

// An absent or null field gives 0, the same as an explicit zero, and selection_to_json leaves out
// such values. A negative number, a fraction or one above 2^40 is refused.
long number_field(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || it->is_null()) return 0;
  if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > (1LL << 40)) {
    throw DocumentError(std::string("o campo ") + name + " deve ser um número inteiro positivo");
  }
  return static_cast<long>(it->get<long long>());
}

}  // namespace

Selection selection_from_json(const json& request) {
  if (!request.is_object()) throw DocumentError("pedido de leitura inválido");
  Selection s;
  // The limits apply before the cast to int, so a huge number is clamped rather than wrapped: page
  // 5000000 becomes 1000000, which still lies past the end of ordinary documents.
  s.page = static_cast<int>(std::min(number_field(request, "pagina"), 1000000L));
  s.row = static_cast<int>(std::min(number_field(request, "linha"), 100000000L));
  s.offset = static_cast<std::size_t>(number_field(request, "offset"));
  if (auto it = request.find("planilha"); it != request.end() && !it->is_null()) {
    if (!it->is_string()) throw DocumentError("o campo planilha deve ser o nome de uma aba");
    s.sheet = it->get<std::string>();
  }
  return s;
}

// The reverse of selection_from_json. Fields at zero or empty are omitted, since their absence
// reads back as the same value.
json selection_to_json(const Selection& s) {
  json out = json::object();
  if (s.page > 0) out["pagina"] = s.page;
  if (!s.sheet.empty()) out["planilha"] = s.sheet;
  if (s.row > 0) out["linha"] = s.row;
  if (s.offset > 0) out["offset"] = s.offset;
  return out;
}

std::string_view name_of(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "texto";
    case Kind::docx:
      return "docx";
    case Kind::xlsx:
      return "xlsx";
    case Kind::odt:
      return "odt";
    case Kind::ods:
      return "ods";
    case Kind::pptx:
      return "pptx";
    case Kind::rtf:
      return "rtf";
    case Kind::pdf:
      return "pdf";
    case Kind::delimited:
      return "csv";
    case Kind::unknown:
      break;
  }
  return "desconhecido";
}

json reading_to_json(const Reading& r) {
  return {{"documento", true},
          {"tipo", name_of(r.kind)},
          {"rotulo", label_of(r.kind)},
          {"texto", r.text},
          {"unidades", r.units},
          {"proxima", r.next ? selection_to_json(*r.next) : json(nullptr)},
          {"dica", r.next_hint},
          {"paginas_sem_texto", r.unread_pages},
          {"paginas_ocr", r.ocr_pages}};
}

// Only the text after the last dot counts, in lower case, so "relatorio.v2.PDF" matches "pdf".
// Plain text and CSV extensions are not in the list, as damage cannot be told from their first
// bytes.
bool named_like_document(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(file_name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kExtensions[] = {"docx", "docm", "dotx", "xlsx", "xlsm", "xltx",
                                            "odt",  "ods",  "pptx", "ppsx", "rtf",  "pdf"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* e) { return ext == e; });
}

json read_request(std::string_view file_name, std::string_view bytes, const json& request,
                  const Ocr& ocr, std::size_t max_whole_chars) {
  const Kind kind = detect(file_name, bytes);
  if (!is_extracted(kind)) {
    // A package or PDF under a document's name that would not open is a
    // damaged document, not a file of another kind.
    if (named_like_document(file_name) &&
        (bytes.rfind("PK\x03\x04", 0) == 0 || bytes.rfind("%PDF", 0) == 0)) {
      throw DocumentError("o documento está danificado e não pode ser lido");
    }
    // Not an error: the caller learns that the file is none of the extracted kinds and can treat
    // it in another way.
    return {{"documento", false}};
  }
  // The object check comes first because value() throws on other JSON types; a request that is no
  // object falls through to selection_from_json, which refuses it with a DocumentError. A whole
  // reading ignores the page, row, sheet and offset fields.
  if (request.is_object() && request.value("inteiro", false)) {
    const FullText all = read_all(kind, bytes, max_whole_chars, ocr);
    return {{"documento", true},
            {"tipo", name_of(kind)},
            {"rotulo", label_of(kind)},
            {"texto", all.text},
            {"completo", all.complete}};
  }
  Options options;
  options.from = selection_from_json(request);
  options.ocr = ocr;
  return reading_to_json(read(kind, bytes, options));
}

json read_request_at(std::string_view path, std::string_view bytes, const json& request,
                     const Ocr& ocr) {
  // Both separators are accepted whatever the platform. Keeping only the last component stops a
  // dot in a folder name from being taken for the extension.
  const auto slash = path.find_last_of("/\\");
  return read_request(slash == std::string_view::npos ? path : path.substr(slash + 1), bytes,
                      request, ocr);
}

}  // namespace zavo::documents
