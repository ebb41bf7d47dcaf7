// Office documents, RTF and PDF text through the document library, read
// where the file is (the user's machine in channel mode): the model gets
// the text with where to go on, never the document's bytes.

#include "readers/document_readers.hpp"
#include "readers/pdf_pages.hpp"
#include "tools/tool_support.hpp"
#include "zavo/documents/reading_json.hpp"

namespace zavo::engine {

// Direct mode and tests: the bytes are here, so the text is extracted here.
std::optional<json> Workspace::read_document(const std::string& path, const json& request) {
  auto bytes = read(path);
  if (!bytes) return std::nullopt;
  return documents::read_request_at(path, *bytes, request);
}

namespace detail {

namespace {

json selection_of(const json& args) {
  json s = json::object();
  for (const char* key : {"pagina", "planilha", "linha", "offset"}) {
    if (args.contains(key) && !args[key].is_null()) s[key] = args[key];
  }
  return s;
}

std::string page_list(const json& pages) {
  std::string out;
  for (const auto& p : pages) out += (out.empty() ? "" : ", ") + p.dump();
  return out;
}

}  // namespace

bool is_office_document(const std::string& path) { return documents::named_like_document(path); }

std::optional<ToolOutcome> read_office(ToolContext& ctx, const std::string& path,
                                       const json& args) {
  const std::string rel = ctx.scope.relative(path);
  std::optional<json> r;
  try {
    r = ctx.env.files.read_document(path, selection_of(args));
  } catch (const std::exception& e) {
    // A PDF that will not open goes to the PDF reader, which cannot open it
    // either and says so in its own words.
    if (is_pdf(path, {})) return std::nullopt;
    throw ToolError("o arquivo " + rel + " não pôde ser lido: " + e.what());
  }
  if (!r) throw ToolError("arquivo não encontrado: " + rel);
  if (!r->value("documento", false)) return std::nullopt;
  const json& unread = (*r)["paginas_sem_texto"];
  // Scanned pages with no local OCR: outside data protection the PDF reader
  // sends them to the vision model as before.
  if (r->value("tipo", "") == "pdf" && unread.is_array() && !unread.empty() &&
      !ctx.env.files.under_protection(path)) {
    return std::nullopt;
  }
  std::string text = "[" + r->value("rotulo", std::string("documento")) + " " + rel;
  const int units = r->value("unidades", 0);
  const std::string tipo = r->value("tipo", "");
  if (units > 0) {
    text += ": " + std::to_string(units) +
            (tipo == "pdf"    ? " página(s)"
             : tipo == "pptx" ? " slide(s)"
                              : " planilha(s)");
  }
  text += "]\n" + r->value("texto", std::string());
  const std::string hint = r->value("dica", std::string());
  if (!hint.empty()) text += "\n[... documento continua; " + hint + "]";
  if (unread.is_array() && !unread.empty()) {
    text += "\n\nNota: a(s) página(s) " + page_list(unread) +
            " são imagens (escaneadas) e não foram lidas: sob a proteção de dados elas não saem "
            "deste computador. Instale o leitor de documentos escaneados (OCR) nas configurações "
            "para lê-las aqui.";
  }
  ToolOutcome out;
  out.result = std::move(text);
  out.verb_human = verb("file_read", rel);
  out.event_detail = {{"path", path},
                      {"tipo", tipo},
                      {"unidades", units},
                      {"paginas_ocr", r->value("paginas_ocr", json::array())}};
  return out;
}

}  // namespace detail
}  // namespace zavo::engine
