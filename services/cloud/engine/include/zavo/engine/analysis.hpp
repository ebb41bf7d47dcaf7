// The analysis conversation: a read-only chat about the work folder whose
// answer streams as JSON chunks with a `tipo`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zavo/engine/agent.hpp"
#include "zavo/engine/host.hpp"

namespace zavo::engine {

struct AnalysisRequest {
  ModelProfile profile;
  std::vector<Message> history;  // earlier user/assistant messages of this conversation
  std::string texto;
  std::vector<std::string> imagens;   // Base64 payloads
  std::string raciocinio = "normal";  // rapido, normal, cuidadoso
  bool pesquisa = false;
  std::string scope_root;
  std::vector<std::string> allowed_paths;
  // Charges the model's use when the service supplies the model (package
  // mode); null when the account's own profile answers.
  std::shared_ptr<Metering> metering;
};

// True when the profile offers a web search the engine can really use.
bool analysis_search_available(const ModelProfile& profile);

// Streams the answer as chunks to `emit` ({"tipo": "texto"|"ferramenta"|"fim"|
// "erro"|"proposta_pesquisa", ...}) and returns the whole answer text. Ends
// with "fim" or "erro"; `emit` returning false (the client left) or `cancel`
// stops it early.
std::string answer_analysis(const AnalysisRequest& req, Workspace& files,
                            const std::function<bool(const json&)>& emit, const CancelCheck& cancel,
                            const ProviderFactory& factory = {});

}  // namespace zavo::engine
