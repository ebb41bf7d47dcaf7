// Readers of files that are not plain text, chosen by what the file is:
// each turns a document into text for the model. A new kind of document is
// one reader in a file of its own and one line in the table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/tool.hpp"

namespace zavo::engine::detail {

struct DocumentReader {
  const char* kind;  // "imagem", "pdf"
  // By the file's name or its first bytes.
  bool (*matches)(const std::string& path, const std::string& bytes);
  // The file's text for the model; `args` are file_read's (a page to start at).
  ToolOutcome (*read)(ToolContext& ctx, const std::string& path, std::string&& bytes,
                      const json& args);
};

// The table, in the order readers are tried.
const std::vector<DocumentReader>& document_readers();
// The first reader that takes the file, or null for plain text.
const DocumentReader* reader_for(const std::string& path, const std::string& bytes);

// The readers.
bool is_image(const std::string& path, const std::string& bytes);
ToolOutcome read_image(ToolContext& ctx, const std::string& path, std::string&& bytes,
                       const json& args);
ToolOutcome read_pdf(ToolContext& ctx, const std::string& path, std::string&& bytes,
                     const json& args);

// Office documents, RTF and PDF by their names: read through the workspace
// (where the file is), never from bytes fetched here. Nullopt when the file
// turns out to be no document, or is a PDF whose scanned pages the vision
// model may read: then the bytes' readers above take it.
bool is_office_document(const std::string& path);
std::optional<ToolOutcome> read_office(ToolContext& ctx, const std::string& path, const json& args);

}  // namespace zavo::engine::detail
