// A 10 000-row workbook asked for by the model and staged through the real
// cloud service (direct mode): the time from the task's start to the change
// waiting in the review, the time to write it once approved, and the peak
// memory of the process (service, engine and scripted model together).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "agent/engine_runner.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"

namespace {

using zavo::cloud::json;
using Clock = std::chrono::steady_clock;
namespace cloud = zavo::cloud;
namespace engine = zavo::engine;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The content the scripted model passes to xlsx_generate: a header row, then one array of six
// cells for each row. Dates and formulas are objects, the other cells plain text or numbers.
json workbook(int rows) {
  json data = json::array({json::array({"Data", "Cliente", "Produto", "Qtd", "Preço", "Total"})});
  for (int i = 0; i < rows; ++i) {
    // The header takes sheet row 1 and i starts at 0, so the data starts on row 2 and the first
    // formula is =D2*E2.
    const int r = i + 2;
    // Days run from 10 to 29, so they have two digits and exist in March. For i = 25 the row is
    // 2024-03-15, Cliente 25, Produto 25, 8, 35.5, =D27*E27.
    data.push_back(json::array(
        {json{{"date", "2024-03-" + std::to_string(10 + i % 20)}}, "Cliente " + std::to_string(i),
         "Produto " + std::to_string(i % 37), i % 9 + 1, 10.5 + i % 100,
         json{{"formula", "=D" + std::to_string(r) + "*E" + std::to_string(r)}}}));
  }
  return {{"sheet_name", "Vendas"}, {"data", data}};
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  // Two scripted replies: the first asks for the workbook, the second ends the task. The server is
  // declared before the service, whose callbacks hold a reference to it, so it is destroyed after
  // the service.
  engine::testing::ScriptedModelServer model(
      {engine::testing::call("xlsx_generate",
                             {{"path", "vendas.xlsx"}, {"content", workbook(rows)}}),
       engine::testing::call("task_complete", {{"summary", "ok"}, {"criticidade", "baixa"}})});
  cloud::CloudOverrides o;
  o.sources = [&model](cloud::Database&, const std::string&) {
    cloud::EngineSources sources;
    sources.profile = [&model](const std::string&) {
      return std::optional<engine::ModelProfile>(model.profile());
    };
    sources.limits = [](const std::string&) { return cloud::RunLimits{}; };
    return sources;
  };
  cloud::test::TestCloud service(o);
  cloud::test::TempDir folder;
  const std::string token = service.sign_up("bench@exemplo.com.br");
  service.set_scope(token, folder.path);

  // Started before the POST, so creating the task counts in the staging time.
  const auto start = Clock::now();
  service.call("POST", "/api/tasks", json{{"description", "planilha"}}, token);
  json change;
  // At most 60 000 rounds with a 2 ms sleep, which is 120 s of sleeping plus the calls themselves.
  // The staging time is therefore only as fine as one round.
  for (int i = 0; i < 60000 && change.is_null(); ++i) {
    for (const auto& c : service.call("GET", "/api/staged", std::nullopt, token).j) {
      if (c.value("status", "") == "pending") change = c;
    }
    // No sleep once the change is found, so the last round adds no idle time to the figure.
    if (change.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double staged_ms = ms_since(start);
  if (change.is_null()) {
    std::fprintf(stderr, "the change was never staged\n");
    return 1;
  }
  // A second clock, so the time between staging and approval counts in neither figure.
  const auto approve = Clock::now();
  auto r = service.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/approve",
                        std::nullopt, token);
  const double applied_ms = ms_since(approve);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("xlsx_generate, %d rows x 6 columns, direct mode\n", rows);
  std::printf("  task start -> change staged (model call, render, check, store): %.0f ms\n",
              staged_ms);
  // The HTTP status is printed beside the time, so a refused approval can be told from a quick
  // write.
  std::printf("  approve -> file written (HTTP %d):                             %.0f ms\n",
              static_cast<int>(r.status), applied_ms);
  // file_size throws when vendas.xlsx is absent, so the run ends with an error rather than a size
  // if nothing was written.
  std::printf("  file size: %.1f KB; peak memory of the process: %.0f MB\n",
              static_cast<double>(std::filesystem::file_size(folder.path / "vendas.xlsx")) / 1024,
              static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
