// Prints: the cost of charging one model call in package mode, the latency
// of the credit statement for an account with a long ledger, concurrent
// confirmations of many payments (each must credit once), and the set-up
// assistant's download speed with its SHA-256 check. Everything runs on
// loopback against an in-process service.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "assistant/model_download.hpp"
#include "credits/ledger.hpp"
#include "credits/run_meter.hpp"
#include "support.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "zavo/server.hpp"

using namespace zavo::cloud;
using namespace zavo::cloud::test;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

void package_mode(Config& c) {
  c.modo_pacote = true;
  c.pacote.welcome_credits = 1000000;
}

// Reads the id straight from the service's database file. The e-mail must already be signed up,
// since the row is used without a check.
std::string user_id(TestCloud& cloud, const std::string& email) {
  auto db = open_sqlite(cloud.data_dir() / "zavo-cloud.db");
  return db->query_one("SELECT id FROM users WHERE email = ?", {email})->text(0);
}

void charge_per_call(int calls) {
  TestCloud cloud(nullptr, package_mode);
  cloud.sign_up("medidor@example.com");
  const std::string user = user_id(cloud, "medidor@example.com");
  auto db = open_sqlite(cloud.data_dir() / "zavo-cloud.db");
  // Gives the task id handed to the meter a running row that belongs to this user and starts with
  // nothing consumed.
  db->execute(
      "INSERT INTO tasks (id, user_id, status, description, performance, wall_clock_seconds, "
      "creditos_consumidos, created_at, updated_at) VALUES ('t1', ?, 'running', 'x', '{}', 0, 0, "
      "?, ?)",
      {user, now_iso(), now_iso()});
  CreditLedger ledger(*db, cloud.app().config().pacote, true);
  PackageModel prices;
  prices.credits_per_1k_input = 100;
  prices.credits_per_1k_output = 1000;
  auto t0 = Clock::now();
  {
    // The inner block ends the meter's life before the total is read, so its construction and
    // destruction are spread over the per-call average too.
    RunMeter meter(ledger, user, "t1", prices, 0);
    for (int i = 0; i < calls; ++i) {
      meter.record(1200, 300);
      // The answer is ignored on purpose of the measurement: the loop runs all its calls whatever
      // the budget says.
      meter.budget_reached();
    }
  }
  double total = ms_since(t0);
  std::printf(
      "cobrança por chamada do modelo (registro + checagem do orçamento): %.3f ms em média "
      "(%d chamadas, SQLite)\n",
      total / calls, calls);
}

void statement_latency(int entries, int reads) {
  TestCloud cloud(nullptr, package_mode);
  std::string token = cloud.sign_up("extrato@example.com");
  const std::string user = user_id(cloud, "extrato@example.com");
  auto db = open_sqlite(cloud.data_dir() / "zavo-cloud.db");
  CreditLedger ledger(*db, cloud.app().config().pacote, true);
  for (int i = 0; i < entries; ++i) {
    // Written through the ledger rather than over HTTP, and outside the timed part. Each grant
    // carries its own reference (compra:0, compra:1, ...), so no two entries share one.
    ledger.grant(user, "compra", 10, "compra:" + std::to_string(i));
  }
  std::vector<double> lat;
  for (int i = 0; i < reads; ++i) {
    auto t0 = Clock::now();
    auto r = cloud.call("GET", "/api/credits", std::nullopt, token);
    // The sample is taken before the status is looked at. Any answer other than 200 ends the
    // program with code 1, so no percentile is printed from failed reads.
    lat.push_back(ms_since(t0));
    if (r.status != 200) std::exit(1);
  }
  std::printf("GET /api/credits com %d lançamentos: p50 %.2f ms, p95 %.2f ms (%d leituras)\n",
              entries, percentile(lat, 0.5), percentile(lat, 0.95), reads);
}

void concurrent_confirmations(int purchases, int per_purchase) {
  TestCloud cloud(nullptr, [](Config& c) {
    c.modo_pacote = true;
    // Without welcome credits the final balance can be compared with the purchases alone.
    c.pacote.welcome_credits = 0;
  });
  std::string token = cloud.sign_up("compras@example.com");
  std::vector<std::string> pages;
  for (int i = 0; i < purchases; ++i) {
    auto r = cloud.call("POST", "/api/pagamentos/comprar", json{{"pacote", "20"}, {"forma", "pix"}},
                        token);
    pages.push_back(r.j.value("caminho_zavo", ""));
  }
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < per_purchase; ++k) {
    // Each of these threads confirms every page, so the same payment is confirmed from several
    // threads at once. The captures by reference hold because the pages are no longer changed and
    // the threads are joined before this function returns.
    threads.emplace_back([&] {
      for (const auto& p : pages) {
        // Splits the page's path from its token: "/x?t=abc" becomes a POST to /x with the body
        // t=abc&acao=confirmar. The 3 skips "?t=".
        auto q = p.find("?t=");
        http_raw("POST", cloud.url(p.substr(0, q)), "t=" + p.substr(q + 3) + "&acao=confirmar");
      }
    });
    threads.emplace_back([&] {
      // Integer division: 40 purchases give 10 checks per thread, and fewer than 4 give none.
      for (int i = 0; i < purchases / 4; ++i) {
        cloud.call("POST", "/api/pagamentos/verificar", std::nullopt, token);
      }
    });
  }
  for (auto& t : threads) t.join();
  double total = ms_since(t0);
  auto credits = cloud.call("GET", "/api/credits", std::nullopt, token).j;
  int entries = 0;
  for (const auto& e : credits["extrato"]) entries += e["tipo"] == "compra" ? 1 : 0;
  // Both the number of purchase entries and the balance must match: 40 purchases need 40 entries
  // and 80000 credits, however often each was confirmed.
  const bool once = entries == purchases && credits["saldo"] == purchases * 2000;
  std::printf(
      "%d pagamentos confirmados %d vezes cada em paralelo (mais verificações): %.0f ms; "
      "creditados uma vez cada: %s\n",
      purchases, per_purchase, total, once ? "sim" : "NÃO");
}

void assistant_download(std::size_t megabytes) {
  std::string content(megabytes << 20, '\0');
  // Fills the body with a pattern that repeats every 256 bytes (0, 7, 14, ...) instead of one
  // constant byte.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  // Answers any request with the whole content. The handler holds it by reference, so it must
  // outlive the server, and copying it into the response counts in the measured time.
  zavo::http::Server server(zavo::http::ServerOptions{}, [&](const zavo::http::Request&) {
    zavo::http::Response r;
    r.body = content;
    return zavo::http::Reply(r);
  });
  server.start();
  TempDir dir;
  auto t0 = Clock::now();
  DownloadResult d = download_file("http://127.0.0.1:" + std::to_string(server.port()) + "/m.gguf",
                                   dir.path / "m.gguf", std::int64_t{1} << 34,
                                   [](std::int64_t, std::int64_t) { return true; });
  double secs = ms_since(t0) / 1000.0;
  server.stop();
  std::printf("download do assistente (loopback, com SHA-256): %zu MB em %.2f s = %.0f MB/s (%s)\n",
              megabytes, secs, static_cast<double>(megabytes) / secs, d.ok ? "ok" : "falhou");
}

}  // namespace

int main(int argc, char** argv) {
  crypto::init();
  // The optional argument multiplies the workload; text that is no number, zero or a negative
  // value falls back to 1. With 3, the runs use 1500 calls, 3000 entries, 120 purchases and 192
  // MB, while the 200 reads and 4 confirmations per purchase stay fixed.
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  charge_per_call(500 * scale);
  statement_latency(1000 * scale, 200);
  concurrent_confirmations(40 * scale, 4);
  assistant_download(std::size_t{64} * static_cast<std::size_t>(scale));
  return 0;
}
