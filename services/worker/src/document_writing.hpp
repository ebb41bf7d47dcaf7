// Documents the agent writes into the user's folders (.docx, .xlsx),
// rendered on this machine: under data protection the content arrives with
// placeholders, which get their values back here, so the names in the
// document never leave this machine.
#pragma once

#include <nlohmann/json.hpp>

#include "channel_ops.hpp"

namespace zavo::worker {

// The channel operation "gerar_documento" {caminho, documento: the render
// request of documents::RenderRequest}: renders, writes the file atomically
// and answers {caminho, tamanho, sha256, chaves_sem_valor}, the hash of the
// bytes written being what the service compares before undoing.
nlohmann::json write_document(ChannelTools& tools, const nlohmann::json& request);

}  // namespace zavo::worker
