// Worker figures: protection throughput on 1 MB of mixed Brazilian text,
// listing folders of 10 000 entries over HTTP from the real zavo-worker
// process (first listing and listed again), and its idle memory. Prints
// figures; targets are for the reader.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "folder_lister.hpp"
#include "memory_tuning.hpp"
#include "protection_engine.hpp"
#include "zavo/client.hpp"
#include "zavo/log.hpp"

namespace fs = std::filesystem;
using namespace zavo;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Best and median of a few timings.
static std::string summary(std::vector<double> times) {
  // Sorts its own copy, so the caller's timings keep their order. At least one timing is needed,
  // since front() is read without a check.
  std::sort(times.begin(), times.end());
  std::ostringstream out;
  // Ten timings give index 5, the sixth smallest; an even count takes the upper of the two middle
  // values rather than their mean.
  out << "best " << times.front() << " ms, median " << times[times.size() / 2] << " ms of "
      << times.size();
  return out.str();
}

static std::string rss_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return line;
  }
  return "VmRSS unknown";
}

// The defaults mean "nothing started": stop_worker leaves a pid of -1 alone, and a port of 0 tells
// the caller that the worker never reported one.
struct RunningWorker {
  pid_t pid = -1;
  int log = -1;
  uint16_t port = 0;
};

static constexpr const char* kWorkerToken = "segredo-do-banco-0123456789abcdef0123456789abcdef";

// Starts the real worker on an ephemeral port, read from its start-up log.
static RunningWorker start_worker(const fs::path& data_dir) {
  RunningWorker running;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return running;
  running.pid = ::fork();
  if (running.pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    // The secret the desktop program would hand it (kWorkerToken).
    ::setenv("ZAVO_WORKER_TOKEN", kWorkerToken, 1);
    ::execl(ZAVO_WORKER_BINARY, ZAVO_WORKER_BINARY, "--port", "0", "--data-dir", data_dir.c_str(),
            nullptr);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent keeps the read end for as long as the worker runs and closes it in stop_worker. Its
  // own copy of the write end is closed above, so that read can report end of file once the worker
  // is gone.
  running.log = pipe_fds[0];
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // Waits at most 200 ms at a time, so the ten-second deadline is looked at again even when the
    // worker logs nothing.
    pollfd ready{running.log, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) continue;
    char buffer[512];
    const auto got = ::read(running.log, buffer, sizeof buffer);
    // Zero means the write end is closed, as when the worker has exited; the port then stays 0.
    if (got <= 0) break;
    // A log line may arrive in several reads, so the search runs over everything gathered so far
    // and not over the last buffer.
    seen.append(buffer, static_cast<std::size_t>(got));
    const auto at = seen.find("\"port\":");
    if (seen.find("worker_listening") != std::string::npos && at != std::string::npos) {
      // The key with its quotes and colon is seven characters, so the number starts at at + 7;
      // std::stoi stops at the first character after the digits.
      running.port = static_cast<uint16_t>(std::stoi(seen.substr(at + 7)));
      break;
    }
  }
  return running;
}

static void stop_worker(RunningWorker& running) {
  // Without this guard, kill with a pid of -1 would signal every process this user may signal, and
  // 0 the whole process group.
  if (running.pid <= 0) return;
  ::kill(running.pid, SIGTERM);
  // waitpid blocks until the worker has ended and reaps it, so its folder is no longer in use when
  // the caller goes on.
  int wstatus = 0;
  ::waitpid(running.pid, &wstatus, 0);
  ::close(running.log);
}

int main() {
  worker::keep_answer_buffers_mapped();  // as the worker's own main does
  log::set_enabled(false);
  // The process id keeps two runs at the same time out of each other's folders.
  auto root = fs::temp_directory_path() / ("zavo-worker-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);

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
  // Repeats whole pieces until the text is at least 1 MiB, so no paragraph is cut and the size can
  // be a little over.
  auto fill = [](const std::string& piece) {
    std::string out;
    while (out.size() < std::size_t{1024} * 1024) out += piece;
    return out;
  };
  // A tiny model of four entries written in place, so this figure does not depend on the real name
  // model; names_bench.cpp measures that one.
  auto names = worker::protection::NameModel::parse("P Maria\nP José\nS Silva\nS Souza\n");
  worker::protection::Glossary glossary({"Zuleica Brandt"});
  for (const auto& [label, text] :
       {std::pair<const char*, std::string>{"dense", fill(paragraph)}, {"mixed", fill(prose)}})
    for (auto level : {worker::protection::Level::Standard, worker::protection::Level::Strict}) {
      std::size_t findings = 0;
      auto start = Clock::now();
      // std::clock counts the CPU time of this process, next to the wall clock. Wall time also
      // includes waits while other processes run, so the two rates drift apart on a busy machine.
      std::clock_t cpu_start = std::clock();
      const int rounds = 10;
      for (int i = 0; i < rounds; ++i) {
        // Overwritten each round, so the printed count is that of one pass over the text and not
        // the sum of ten.
        findings = worker::protection::scan(text, level, glossary, &names).size();
      }
      double seconds = ms_since(start) / 1000.0;
      double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      // Ten rounds over about 1 MiB come to roughly 10 MB; done in 0.1 s, that prints about 100
      // MB/s.
      double megabytes = rounds * static_cast<double>(text.size()) / (1024.0 * 1024.0);
      std::cout << "protection scan, " << label << " text ("
                << worker::protection::level_name(level) << "): " << megabytes / seconds
                << " MB/s wall, " << megabytes / cpu_seconds << " MB/s of CPU time, " << findings
                << " findings per MB (target >= 50 MB/s)\n";
    }

  // 2. Listing folders of 10 000 entries over real HTTP, from the real worker
  // process: the first listing of a folder (every file's size asked of the
  // system) and listing it again (sizes remembered, kept true by inotify).
  const int kFolders = 6;
  for (int f = 0; f < kFolders; ++f) {
    // Folder names end in 0 to 5, and timed_list and the direct listing below rebuild the same
    // paths from the number.
    auto folder = root / ("pasta-" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < 10000; ++i)
      std::ofstream(folder / ("arquivo-" + std::to_string(i) + ".txt")) << i;
  }
  auto worker = start_worker(root / "dados");
  if (!worker.port) {
    std::cout << "worker did not start\n";
    return 1;
  }
  const auto base = "http://127.0.0.1:" + std::to_string(worker.port);
  const http::Headers auth{{"Authorization", std::string("Bearer ") + kWorkerToken}};
  // Sent before any listing, with root as its one entry: root is the parent of all the pasta-N
  // folders asked for below.
  http::request("POST", base + "/canal/pastas",
                {{"Content-Type", "application/json"},
                 {"Authorization", std::string("Bearer ") + kWorkerToken}},
                "{\"pastas\":[\"" + root.string() + "\"]}");
  // The time covers the whole request as the client sees it, connection and body included, and not
  // just the worker's share.
  auto timed_list = [&](int folder) {
    auto start = Clock::now();
    auto answer = http::request(
        "GET",
        base + "/local/fs/list?path=" + (root / ("pasta-" + std::to_string(folder))).string(),
        auth);
    const double took = ms_since(start);
    // A plain sanity check: 10000 entries cannot fit in fewer than 10000 bytes. A failed listing
    // is reported, but its time is still returned and joins the figures.
    if (answer.status != 200 || answer.body.size() < 10000)
      std::cout << "list failed: " << answer.status << "\n";
    return took;
  };
  // Folder 0 takes the cost of the worker's first listing and is printed by itself, so that it
  // does not distort the figures of the other folders.
  const double started = timed_list(0);
  std::vector<double> first;
  // Folders 1 to 5 are asked for once each, so no timing here is a repeat.
  for (int f = 1; f < kFolders; ++f) first.push_back(timed_list(f));
  std::vector<double> again;
  // Folder 5 was the last one listed above, so all ten of these are repeats.
  for (int i = 0; i < 10; ++i) again.push_back(timed_list(kFolders - 1));
  std::cout << "list 10000 entries over HTTP (target < 30 ms):\n"
            << "  first listing of a folder: " << summary(first) << "\n"
            << "  the same folder listed again: " << summary(again) << "\n"
            << "  first listing in a just-started worker: " << started << " ms\n"
            << "  worker after the listings: " << rss_of(worker.pid) << "\n";
  stop_worker(worker);

  // The same without HTTP: what the folder read, the stats and the JSON cost.
  std::vector<double> direct_first;
  std::vector<double> direct_again;
  // One lister serves both loops: what it keeps from the first pass is what makes the second one a
  // repeat. Making a new one per call would turn each timing into a first listing.
  worker::FolderLister lister;
  for (int f = 0; f < kFolders; ++f) {
    auto start = Clock::now();
    lister.list(root / ("pasta-" + std::to_string(f)));
    direct_first.push_back(ms_since(start));
  }
  for (int i = 0; i < 10; ++i) {
    auto start = Clock::now();
    lister.list(root / ("pasta-" + std::to_string(kFolders - 1)));
    direct_again.push_back(ms_since(start));
  }
  std::cout << "list 10000 entries without HTTP: first " << summary(direct_first) << "; again "
            << summary(direct_again) << "\n";

  // 3. Idle memory of the real worker process.
  auto idle = start_worker(root / "idle");
  // Gives the new worker a second to settle after start-up; it has had no requests, so the reading
  // shows it idle.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::cout << "idle worker " << rss_of(idle.pid) << " (target < 15 MB)\n";
  stop_worker(idle);
  // Comes after stop_worker because the workers' data folders lie under root too.
  fs::remove_all(root);
  return 0;
}
