// Documents of the user's folders (Word, spreadsheets, presentations, PDF,
// RTF) read on this machine: their text leaves only as text, masked like
// any text file when the folder is under protection; scanned pages are read
// by the OCR program when it is installed.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace zavo::worker {

// The reading of `path` for a channel request (see documents::read_request).
// {"documento": false} for a file that is no document. Scanned pages go
// through the `tesseract` program (Portuguese) when it is installed.
nlohmann::json read_document(const std::filesystem::path& path, const nlohmann::json& request);

}  // namespace zavo::worker
