/*
 * Chooses a model's next turn from the request it receives. In order of preference it answers with
 * a memory summary, another page of the same file, the next file, or the closing task_complete.
 * Only the position in the file list and the call counter live between turns; the facts and the
 * path being read are found again in the request each time.
 */
#include "reading_model.hpp"

#include <algorithm>
#include <regex>

namespace zavo::engine::testing {

namespace {

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

std::string content_of(const json& message) {
  const auto& c = message.value("content", json());
  if (c.is_string()) return c.get<std::string>();
  return c.is_null() ? std::string() : c.dump();
}

}  // namespace

std::vector<std::string> ReadingModel::facts_in(const std::string& text) {
  static const std::regex kFact("FATO-[0-9]{2}-[a-z]+");
  std::vector<std::string> out;
  // Keeps first-seen order. In a dumped request the match still ends at the word, because neither
  // a quote nor an escaping backslash is in [a-z].
  for (std::sregex_iterator it(text.begin(), text.end(), kFact), end; it != end; ++it) {
    if (std::find(out.begin(), out.end(), it->str()) == out.end()) out.push_back(it->str());
  }
  return out;
}

std::string ReadingModel::document(const std::string& fact, std::size_t bytes) {
  std::string out;
  int clause = 1;
  bool placed = false;
  while (out.size() < bytes) {
    out += "Cláusula " + std::to_string(clause++) +
           ": o contratante pagará à contratada os valores previstos no anexo, com reajuste "
           "anual pelo índice acordado, e a rescisão antecipada obedecerá ao aviso prévio.\n";
    // For any bytes above zero the last round ends with out.size() >= bytes > bytes / 2, so the
    // fact is placed exactly once. With bytes 0 the loop never runs and the text is empty.
    if (!placed && out.size() > bytes / 2) {
      out += "Observação decisiva do contrato: " + fact + ".\n";
      placed = true;
    }
  }
  return out;
}

ScriptStep ReadingModel::operator()(const json& request) {
  const json& msgs = request["messages"];
  const std::string id = "leitura_" + std::to_string(++calls_);
  if (!msgs.empty() &&
      content_of(msgs[0]).find("memória de trabalho de um agente") != std::string::npos) {
    return say("Decisões: ler os contratos um a um. Fatos anotados: " +
               join(facts_in(request.dump())) + ".");
  }
  std::string note;
  if (!msgs.empty() && msgs.back().value("role", "") == "tool") {
    const std::string result = content_of(msgs.back());
    note = "Anotei: " + join(facts_in(result)) + ".";
    static const std::regex kMore("leia de novo com offset ([0-9]+)");
    std::smatch more;
    if (std::regex_search(result, more, kMore)) {
      // The path of the call this result answers.
      std::string path;
      // Newest message first, stopping at the first path found. Arguments that don't parse become
      // a discarded value, not an object, and are passed over.
      for (auto it = msgs.rbegin(); it != msgs.rend() && path.empty(); ++it) {
        if (it->value("role", "") != "assistant" || !it->contains("tool_calls")) continue;
        for (const auto& c : (*it)["tool_calls"]) {
          json args = json::parse(c["function"].value("arguments", "{}"), nullptr, false);
          if (args.is_object()) path = args.value("path", "");
        }
      }
      ScriptStep s = call("file_read", {{"path", path}, {"offset", std::stoull(more[1].str())}},
                          note + " Continuo a leitura.");
      // call() gives every file_read the same id; the server keeps its marks by call id, so each
      // turn needs its own.
      s.tool_calls.back().id = id;
      return s;
    }
  }
  if (next_ < files_.size()) {
    ScriptStep s = call("file_read", {{"path", files_[next_++]}}, note + " Leio o próximo.");
    s.tool_calls.back().id = id;
    return s;
  }
  ScriptStep s =
      call("task_complete", {{"summary", "Fatos dos contratos: " + join(facts_in(request.dump()))},
                             {"criticidade", "baixa"},
                             {"criticidade_motivo", "leitura"}});
  s.tool_calls.back().id = id;
  return s;
}

}  // namespace zavo::engine::testing
