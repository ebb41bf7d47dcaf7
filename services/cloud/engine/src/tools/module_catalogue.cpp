/*
 * Turns the embedded catalogue JSON into Portuguese plain text for the model. catalogue_text walks
 * the modules in their JSON order, skips those whose id differs from a requested one, and joins
 * the sections built by module_text with a blank line. The parsed JSON is kept for later calls,
 * while `offered` is asked afresh each time.
 */
#include "tools/module_catalogue.hpp"

#include <nlohmann/json.hpp>

namespace zavo::engine::detail {

namespace {

const nlohmann::json& catalogue() {
  static const nlohmann::json parsed = nlohmann::json::parse(module_catalogue_json());
  return parsed;
}

std::string module_text(const nlohmann::json& m,
                        const std::function<bool(const std::string&)>& offered) {
  std::string out = "## " + m.value("id", "") + " — " + m.value("title", "") + "\n" +
                    m.value("description", "") + "\nPedidos prontos:\n";
  for (const auto& t : m.value("templates", nlohmann::json::array())) {
    out += "- " + t.value("label", "") + ": \"" + t.value("text", "") + "\"\n";
  }
  std::string tools;
  for (const auto& name : m.value("tools", nlohmann::json::array())) {
    const std::string n = name.get<std::string>();
    if (offered(n)) tools += (tools.empty() ? "" : ", ") + n;
  }
  // Two empty cases read differently: a module that lists no tools may combine everything in the
  // run, while one whose listed tools are all refused by `offered` has none available.
  if (m.value("tools", nlohmann::json::array()).empty()) {
    tools = "todas as desta execução, combinadas conforme o pedido";
  } else if (tools.empty()) {
    tools = "nenhuma disponível nesta execução";
  }
  return out + "Ferramentas: " + tools + "\n";
}

}  // namespace

std::string catalogue_text(const std::string& module_id,
                           const std::function<bool(const std::string&)>& offered) {
  std::string out;
  for (const auto& m : catalogue()) {
    if (!module_id.empty() && m.value("id", "") != module_id) continue;
    out += (out.empty() ? "" : "\n") + module_text(m, offered);
  }
  return out;
}

}  // namespace zavo::engine::detail
