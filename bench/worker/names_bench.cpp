// Name recognition figures with the real name model: model load time and the
// memory it takes, and protection scan throughput (standard level, names on)
// on mixed Brazilian text and on dense text made only of names and data.
// Prints figures; targets are for the reader.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "name_model.hpp"
#include "protection_engine.hpp"

namespace protection = zavo::worker::protection;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // std::stol skips the blanks after the colon and stops at the unit, so "VmRSS:   5120 kB"
    // gives 5120. Unlike a peak, this figure can go down again.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The corpus texts without their markers.
std::vector<std::string> corpus_texts(const std::string& corpus) {
  std::vector<std::string> texts;
  std::istringstream lines(corpus);
  std::string line;
  while (std::getline(lines, line)) {
    // Each line must be a JSON object with a string under "texto"; anything else throws and ends
    // the benchmark.
    auto marked = nlohmann::json::parse(line)["texto"].get<std::string>();
    std::string text;
    for (std::size_t i = 0; i < marked.size(); ++i) {
      // Double brackets are two characters: this step skips one and the loop's own increment the
      // other. A brace jumps to the bar after its label, so "[[{NOME|Ana}]]" passes over "[[",
      // then "{NOME|", copies "Ana", and drops "}" and "]]".
      if (marked.compare(i, 2, "[[") == 0 || marked.compare(i, 2, "]]") == 0) {
        ++i;
      } else if (marked[i] == '{') {
        i = marked.find('|', i);
      } else if (marked[i] != '}') {
        text.push_back(marked[i]);
      }
    }
    texts.push_back(text + "\n");
  }
  return texts;
}

void throughput(const char* label, const std::string& text, const protection::NameModel& model) {
  protection::Glossary glossary({"Zuleica Brandt"});
  std::vector<double> rates;
  std::size_t names = 0;
  for (int round = 0; round < 7; ++round) {
    auto start = Clock::now();
    auto findings = protection::scan(text, protection::Level::Standard, glossary, &model);
    // Bytes over 1024 * 1024 over seconds: 8 MiB scanned in 0.1 s counts as 80 MB/s. Building the
    // rate after scan returns keeps the counting of names below out of the timing.
    rates.push_back(static_cast<double>(text.size()) / (1024.0 * 1024.0) / seconds_since(start));
    names = static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                   [](const auto& f) { return f.type == "NOME"; }));
  }
  std::sort(rates.begin(), rates.end());
  // Rates sort upwards and more is better, so the best is the last one; with seven rounds the
  // median is index 3. The name count comes from the final round.
  std::cout << "scan " << label << " (" << text.size() / 1024 << " KB, " << names
            << " names): median " << rates[rates.size() / 2] << " MB/s, best " << rates.back()
            << " MB/s\n";
}

}  // namespace

int main() {
  auto model_text = read_all(ZAVO_NAME_MODEL_FILE);
  // Read after the model's text is in memory, so that the text does not count towards the model's
  // share.
  long rss_before = rss_kb();
  std::vector<double> loads;
  protection::NameModel model;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    // Each round replaces the model of the round before, and the last one stays for the scans
    // below.
    model = protection::NameModel::parse(model_text);
    loads.push_back(seconds_since(start) * 1000.0);
  }
  long rss_after = rss_kb();
  std::sort(loads.begin(), loads.end());
  std::cout << "name model: " << model_text.size() / 1024 << " KB, " << model.entries()
            << " entries; load median " << loads[loads.size() / 2] << " ms (target < 200 ms); "
            << "resident after load " << rss_after / 1024 << " MB, model's share "
            << (rss_after - rss_before) / 1024 << " MB (target < 64 MB)\n";

  auto texts = corpus_texts(read_all(ZAVO_NAMES_CORPUS));
  const std::string prose =
      "Conforme conversamos na reunião de ontem, seguem as condições revisadas da proposta "
      "comercial para o próximo semestre. O cronograma prevê a entrega da primeira etapa em "
      "até quarenta e cinco dias após a assinatura, com acompanhamento semanal da equipe "
      "técnica e relatórios mensais de andamento. Os valores permanecem válidos por trinta "
      "dias e incluem o treinamento dos usuários, a migração dos dados antigos e o suporte "
      "durante a implantação em São Paulo e no Rio de Janeiro.\n";
  std::string mixed;
  std::string dense;
  const std::size_t size = std::size_t{8} << 20;
  // The index wraps around the corpus, so texts must hold at least one entry. Whole pieces are
  // appended until 8 MiB is reached, so the text can run over by part of a piece.
  for (std::size_t k = 0; mixed.size() < size; ++k) mixed += prose + texts[k % texts.size()];
  for (std::size_t k = 0; dense.size() < size; ++k) dense += texts[k % texts.size()];
  throughput("mixed text (target >= 50 MB/s)", mixed, model);
  throughput("dense text (target >= 20 MB/s)", dense, model);
}
