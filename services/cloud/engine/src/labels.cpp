#include <map>

#include "zavo/engine/agent.hpp"

namespace zavo::engine {

std::string tool_label(const std::string& tool_name) {
  static const std::map<std::string, std::string> labels{
      {"file_read", "lendo arquivo"},
      {"file_write", "escrevendo arquivo"},
      {"file_edit", "editando arquivo"},
      {"file_delete", "apagando arquivo"},
      {"file_move", "movendo arquivo"},
      {"file_rename", "renomeando arquivo"},
      {"dir_list", "listando pasta"},
      {"text_search", "buscando texto"},
      {"shell_execute", "executando comando"},
      {"ask_user", "perguntando"},
      {"propose_plan", "propondo um plano"},
      {"task_complete", "concluindo a tarefa"},
      {"critic_verdict", "avaliando o resultado"},
      {"request_scope_expansion", "pedindo acesso a mais pastas"},
      {"consultar_reforco", "consultando o reforço"},
  };
  auto it = labels.find(tool_name);
  return it == labels.end() ? "processando" : it->second;
}

}  // namespace zavo::engine
