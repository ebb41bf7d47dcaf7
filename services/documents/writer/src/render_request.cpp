/*
 * Turns a document request into JSON and back, and runs it through the matching generator, filler
 * or editor. from_json is where the type and operation are checked; render does not check them
 * again and takes any operation other than "gerar" and "preencher" for an edit. map_strings is
 * separate from that path and rewrites the texts inside a content tree.
 */
#include "zavo/documents/render_request.hpp"

namespace zavo::documents {

using nlohmann::json;

json RenderRequest::to_json() const {
  json j = {{"tipo", format == Format::docx ? "docx" : "xlsx"},
            {"operacao", operation},
            {"conteudo", content}};
  if (needs_base()) j["modelo"] = base_path;
  return j;
}

RenderRequest RenderRequest::from_json(const json& request) {
  if (!request.is_object()) throw WriterError("pedido de documento inválido: esperava um objeto");
  RenderRequest r;
  // A missing key reads as an empty string, which then ends in the unknown type error below.
  const std::string type = request.value("tipo", "");
  if (type == "docx") {
    r.format = Format::docx;
  } else if (type == "xlsx") {
    r.format = Format::xlsx;
  } else {
    throw WriterError("tipo de documento desconhecido: '" + type + "' (use docx ou xlsx)");
  }
  r.operation = request.value("operacao", "");
  // Generating works for both formats, filling a template only for docx and editing only for xlsx,
  // so "editar" with docx is refused as unknown.
  const bool known = r.operation == "gerar" ||
                     (r.operation == "preencher" && r.format == Format::docx) ||
                     (r.operation == "editar" && r.format == Format::xlsx);
  if (!known) throw WriterError("operação de documento desconhecida: '" + r.operation + "'");
  // Absent content becomes a JSON null and is passed on without complaint here.
  r.content = request.value("conteudo", json());
  if (r.needs_base()) {
    auto it = request.find("modelo");
    if (it == request.end() || !it->is_string() || it->get<std::string>().empty())
      throw WriterError("falta o caminho do modelo (modelo)");
    r.base_path = it->get<std::string>();
  }
  return r;
}

Rendered render(const RenderRequest& request, std::optional<std::string_view> base,
                const ImageLoader& load_image) {
  Rendered out;
  // The filling and editing branches dereference base and rely on this check having come first.
  if (request.needs_base() && !base) throw WriterError("o modelo não foi encontrado");
  if (request.operation == "gerar") {
    out.bytes = request.format == Format::docx ? docx_generate(request.content, load_image)
                                               : xlsx_generate(request.content);
  } else if (request.operation == "preencher") {
    auto filled = docx_fill_template(*base, request.content);
    out.bytes = std::move(filled.bytes);
    out.unfilled = std::move(filled.unfilled);
    out.unused = std::move(filled.unused);
  } else {
    auto edited = xlsx_edit(*base, request.content);
    out.bytes = std::move(edited.bytes);
    out.changes = std::move(edited.changes);
  }
  return out;
}

// Walks the tree recursively and builds a new one, applying the change to string values but not to
// object keys. With a change to upper case, {"a": ["x", 1]} becomes {"a": ["X", 1]}; numbers,
// booleans and null come back as they are.
json map_strings(const json& content,
                 const std::function<std::string(const std::string&)>& change) {
  if (content.is_string()) return change(content.get<std::string>());
  if (content.is_array()) {
    json out = json::array();
    for (const auto& item : content) out.push_back(map_strings(item, change));
    return out;
  }
  if (content.is_object()) {
    json out = json::object();
    for (const auto& [key, value] : content.items()) out[key] = map_strings(value, change);
    return out;
  }
  return content;
}

}  // namespace zavo::documents
