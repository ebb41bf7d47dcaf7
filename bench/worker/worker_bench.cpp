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
  std::string text;
  while (text.size() < std::size_t{1024} * 1024) text += paragraph;
  auto names = worker::protection::NameModel::parse("P Maria\nP José\nS Silva\nS Souza\n");
  worker::protection::Glossary glossary({"Zuleica Brandt"});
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
    std::cout << "protection scan (" << worker::protection::level_name(level)
              << "): " << megabytes / seconds << " MB/s wall, " << megabytes / cpu_seconds
              << " MB/s of CPU time, " << findings << " findings per MB (target >= 50 MB/s)\n";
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
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto answer = http::request("GET", base + "/local/fs/list?path=" + (root / "pasta").string());
    best = std::min(best, ms_since(start));
    if (answer.status != 200) std::cout << "list failed: " << answer.status << "\n";
  }
  std::cout << "list 10000 entries: " << best << " ms best of 5 (target < 30 ms)\n";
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
