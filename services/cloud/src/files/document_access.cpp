// Documents read and written where their bytes are: this is the service's
// own disk.

#include "files/file_access.hpp"
#include "zavo/documents/reading_json.hpp"
#include "zavo/encoding.hpp"

namespace zavo::cloud {

// The file is read whole through read_noting, so findings and refusals are those of a plain read,
// and then parsed in this process.
std::optional<nlohmann::json> FileAccess::read_document(const std::string& path,
                                                        const nlohmann::json& request,
                                                        ProtectionFindings& found) {
  auto bytes = read_noting(path, found);
  if (!bytes) return std::nullopt;
  // Only the name goes to the reader: "/a/b.docx" gives "b.docx". Both separators count, and a
  // path without one is passed unchanged.
  const auto slash = path.find_last_of("/\\");
  try {
    return documents::read_request(slash == std::string::npos ? path : path.substr(slash + 1),
                                   *bytes, request);
  } catch (const documents::DocumentError& e) {
    throw std::runtime_error(e.what());
  }
}

// The request is unused here because `rendered` already holds the final bytes; the hash is taken
// from the same string that was written.
std::string FileAccess::write_document_noting(const std::string& path,
                                              const nlohmann::json& /*request*/,
                                              const std::string& rendered,
                                              ProtectionFindings& found) {
  write_atomic_noting(path, rendered, found);
  return encoding::sha256_hex(rendered);
}

}  // namespace zavo::cloud
