/*
 * Packs the protection findings into a JSON event shaped like a running tool call, with the
 * individual values nested under its detail for the receiver.
 */
#include "files/file_access.hpp"

#include "zavo/engine/event_markers.hpp"

namespace zavo::cloud {

nlohmann::json ProtectionFindings::notice_event() const {
  return {{"tool_name", engine::markers::kProtectionNotice},
          {"status", "running"},
          {"verb_human", "Aviso da proteção de dados"},
          {"detail",
           {{"documento_sensivel", documento_sensivel},
            {"ner_indisponivel", ner_indisponivel},
            {"chaves_sem_valor", chaves_sem_valor}}}};
}

}  // namespace zavo::cloud
