#include "document_reading.hpp"

#include "zavo/channel_error.hpp"

namespace zavo::worker {

// The document libraries are not part of this system's build yet: the
// service is told so, and reads nothing of a protected folder in their place.
nlohmann::json read_document(const std::filesystem::path& /*path*/,
                             const nlohmann::json& /*request*/) {
  throw ChannelError(501,
                     "A leitura de documentos ainda não está disponível no Zavo deste computador.");
}

}  // namespace zavo::worker
