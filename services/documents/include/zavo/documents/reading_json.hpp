// A reading as the JSON that crosses between the worker and the cloud
// service (Portuguese keys, like the rest of the channel), and the selection
// a tool call asks for.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "zavo/documents/reader.hpp"

namespace zavo::documents {

// {"pagina", "planilha", "linha", "offset"}; missing keys start at the
// beginning. Throws DocumentError for a wrong type or a negative number.
Selection selection_from_json(const nlohmann::json& request);
nlohmann::json selection_to_json(const Selection& selection);

// {"documento": true, "tipo", "rotulo", "texto", "unidades", "proxima",
//  "dica", "paginas_sem_texto", "paginas_ocr"}.
nlohmann::json reading_to_json(const Reading& reading);

// The kind's short name ("docx", "xlsx", …) for the JSON.
std::string_view name_of(Kind kind);

// Whether a file of this name is one of the extracted kinds, by its
// extension alone (so that its bytes need not be fetched to know).
bool named_like_document(std::string_view file_name);

// The reading of `bytes` for a request (a selection, or "inteiro": true for
// the whole text up to `max_whole_chars`) as its JSON: what the worker answers
// and what direct mode computes in the cloud service. {"documento": false}
// when the bytes are no document. Throws DocumentError.
nlohmann::json read_request(std::string_view file_name, std::string_view bytes,
                            const nlohmann::json& request, const Ocr& ocr = {},
                            std::size_t max_whole_chars = 2u << 20);
// The same for a file given by its path (the name is its last part).
nlohmann::json read_request_at(std::string_view path, std::string_view bytes,
                               const nlohmann::json& request, const Ocr& ocr = {});

}  // namespace zavo::documents
