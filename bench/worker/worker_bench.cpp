// Worker figures: protection throughput on 1 MB of mixed Brazilian text,
// listing a folder of 10 000 entries over HTTP, and the idle memory of the
// real zavo-worker process. Prints figures; targets are for the reader.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app.hpp"
#include "fs_ops.hpp"
#include "protection_engine.hpp"
#include "zavo/client.hpp"
#include "zavo/log.hpp"
#include "zavo/server.hpp"

namespace fs = std::filesystem;
using namespace zavo;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int main() {
  log::set_enabled(false);
  auto root = fs::temp_directory_path() / ("zavo-worker-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "pasta");

  // 1. Protection throughput (standard and strict, with a glossary and names).
  std::string paragraph =
      "Prezada Dra. Zuleica Brandt, confirmamos o recebimento do contrato de Maria da Silva Souza "
      "(CPF 529.982.247-25, CNPJ 11.222.333/0001-81), telefone (11) 98765-4321, e-mail "
      "contato@exemplo.com.br, nascida em 12/03/1980, CEP 01310-100. O pagamento de R$ 1.234,56 "
      "foi feito no cartão 4111 1111 1111 1111, agência 1234-5, conta 98765-0. Atenciosamente, "
      "equipe jurídica do escritório, processo 0001234-56.2023.8.26.0100.\n";
  // Ordinary correspondence: a few data per paragraph among plain prose.
  std::string prose =
      "Conforme conversamos na reunião de ontem, seguem as condições revisadas da proposta "
      "comercial para o próximo semestre. O cronograma prevê a entrega da primeira etapa em "
      "até quarenta e cinco dias após a assinatura, com acompanhamento semanal da equipe "
      "técnica e relatórios mensais de andamento. Qualquer dúvida, fale com José Souza pelo "
      "telefone (21) 3456-7890. Os valores permanecem válidos por trinta dias e incluem o "
      "treinamento dos usuários, a migração dos dados antigos e o suporte durante a "
      "implantação. Pedimos que a confirmação seja enviada até sexta-feira para que possamos "
      "reservar a equipe e organizar a logística das visitas às unidades regionais.\n";
  auto fill = [](const std::string& piece) {
    std::string out;
    while (out.size() < std::size_t{1024} * 1024) out += piece;
    return out;
  };
  auto names = worker::protection::NameModel::parse("P Maria\nP José\nS Silva\nS Souza\n");
  worker::protection::Glossary glossary({"Zuleica Brandt"});
  for (const auto& [label, text] :
       {std::pair<const char*, std::string>{"dense", fill(paragraph)}, {"mixed", fill(prose)}})
    for (auto level : {worker::protection::Level::Standard, worker::protection::Level::Strict}) {
      std::size_t findings = 0;
      auto start = Clock::now();
      std::clock_t cpu_start = std::clock();
      const int rounds = 10;
      for (int i = 0; i < rounds; ++i) {
        findings = worker::protection::scan(text, level, glossary, &names).size();
      }
      double seconds = ms_since(start) / 1000.0;
      double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      double megabytes = rounds * static_cast<double>(text.size()) / (1024.0 * 1024.0);
      std::cout << "protection scan, " << label << " text ("
                << worker::protection::level_name(level) << "): " << megabytes / seconds
                << " MB/s wall, " << megabytes / cpu_seconds << " MB/s of CPU time, " << findings
                << " findings per MB (target >= 50 MB/s)\n";
    }

  // 2. Listing 10 000 entries over real HTTP.
  for (int i = 0; i < 10000; ++i)
    std::ofstream(root / "pasta" / ("arquivo-" + std::to_string(i) + ".txt")) << i;
  worker::AppOptions options;
  options.port = 0;
  options.data_dir = root / "dados";
  worker::WorkerApp app(options);
  http::Server server({}, [&](const http::Request& r) { return app.handle(r); });
  server.start();
  app.set_port(server.port());
  auto base = "http://127.0.0.1:" + std::to_string(server.port());
  http::request("POST", base + "/canal/pastas", {{"Content-Type", "application/json"}},
                "{\"pastas\":[\"" + root.string() + "\"]}");
  double best = 1e9;
  double best_cpu = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    std::clock_t cpu_start = std::clock();
    auto answer = http::request("GET", base + "/local/fs/list?path=" + (root / "pasta").string());
    best = std::min(best, ms_since(start));
    // Client and server share this process: its CPU time covers both sides.
    best_cpu =
        std::min(best_cpu, 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    if (answer.status != 200) std::cout << "list failed: " << answer.status << "\n";
  }
  std::cout << "list 10000 entries: " << best << " ms wall, " << best_cpu
            << " ms of CPU time (client and server), best of 5 (target < 30 ms)\n";
  // The same listing without HTTP: what the folder read and the JSON cost.
  double best_direct = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto text = worker::fsops::list(root / "pasta");
    best_direct = std::min(best_direct, ms_since(start));
    if (text.size() < 10000) std::cout << "list too short\n";
  }
  std::cout << "list 10000 entries, folder read and JSON alone: " << best_direct << " ms\n";
  server.stop();

  // 3. Idle memory of the real worker process.
  pid_t worker = ::fork();
  if (worker == 0) {
    ::execl(ZAVO_WORKER_BINARY, ZAVO_WORKER_BINARY, "--port", "0", "--data-dir",
            (root / "idle").c_str(), nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::ifstream status("/proc/" + std::to_string(worker) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) std::cout << "idle worker " << line << " (target < 15 MB)\n";
  }
  ::kill(worker, SIGTERM);
  int wstatus = 0;
  ::waitpid(worker, &wstatus, 0);
  fs::remove_all(root);
  return 0;
}
