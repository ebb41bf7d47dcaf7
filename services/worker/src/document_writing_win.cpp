#include "document_writing.hpp"

namespace zavo::worker {

// The document writer's libraries are not part of this system's build yet:
// the service is told so, and the change stays unapplied.
nlohmann::json write_document(ChannelTools& /*tools*/, const nlohmann::json& /*request*/) {
  throw ChannelError(
      501, "A gravação de documentos ainda não está disponível no Zavo deste computador.");
}

}  // namespace zavo::worker
