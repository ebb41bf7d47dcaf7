// Documents read and written where their bytes are: this is the service's
// own disk.

#include "files/file_access.hpp"
#include "zavo/documents/reading_json.hpp"
#include "zavo/encoding.hpp"

namespace zavo::cloud {

std::optional<nlohmann::json> FileAccess::read_document(const std::string& path,
                                                        const nlohmann::json& request,
                                                        ProtectionFindings& found) {
  auto bytes = read_noting(path, found);
  if (!bytes) return std::nullopt;
  return documents::read_request_at(path, *bytes, request);
}

std::string FileAccess::write_document_noting(const std::string& path,
                                              const nlohmann::json& /*request*/,
                                              const std::string& rendered,
                                              ProtectionFindings& found) {
  write_atomic_noting(path, rendered, found);
  return encoding::sha256_hex(rendered);
}

}  // namespace zavo::cloud
