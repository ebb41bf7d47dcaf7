// A document change as it travels from the agent to the place that writes
// it: what to render and from what, so that the cloud (to check and preview
// it) and the user's machine (to write it with the real values) render the
// same document from the same request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zavo/documents/writer.hpp"

namespace zavo::documents {

// { "tipo": "docx" | "xlsx",
//   "operacao": "gerar"     (a new document from "conteudo")
//             | "preencher" (the .docx template at "modelo" filled from "conteudo")
//             | "editar",   (the .xlsx at "modelo" changed by "conteudo", the edits)
//   "conteudo": {…}, "modelo": "/abs/path" }
struct RenderRequest {
  Format format = Format::docx;
  std::string operation;  // gerar, preencher, editar
  nlohmann::json content;
  std::string base_path;  // the template or workbook, for preencher/editar

  [[nodiscard]] bool needs_base() const { return operation != "gerar"; }
  [[nodiscard]] nlohmann::json to_json() const;
  // A WriterError naming the field at fault when `request` is malformed.
  static RenderRequest from_json(const nlohmann::json& request);
};

struct Rendered {
  std::string bytes;
  std::vector<std::string> unfilled;                 // template fields left without a value
  std::vector<std::string> unused;                   // values no field asked for
  nlohmann::json changes = nlohmann::json::array();  // for editar, as document_diff gives them
};

// Renders `request`; `base` holds the bytes at `base_path` when the request
// needs them. Throws WriterError for content that cannot be rendered.
Rendered render(const RenderRequest& request, std::optional<std::string_view> base,
                const ImageLoader& load_image);

// Applies `change` to every text value of `content` (not to object keys,
// which are field names): how the user's machine puts back what data
// protection replaced before the content left it.
nlohmann::json map_strings(const nlohmann::json& content,
                           const std::function<std::string(const std::string&)>& change);

}  // namespace zavo::documents
