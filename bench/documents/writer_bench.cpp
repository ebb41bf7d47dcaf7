// Figures of the document writer: a 10 000-row workbook generated from
// content (typed cells: text, numbers, dates, a formula per row), then
// checked and edited, with wall time and the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "zavo/documents/writer.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// Builds the generator's input as JSON: one sheet with a column list and its rows. The dates are
// plain strings, and the column's type is what marks them as dates.
json content(int rows) {
  json data = json::array();
  for (int i = 0; i < rows; ++i) {
    char date[16];
    // Month 1 to 12 and day 1 to 28, so the date exists whatever pair comes up: i = 13 gives
    // 2024-02-14.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
    // Six cells in column order. Row i of the data is sheet row i + 2, below the header: i = 13
    // gives Valor 23.5, Quantidade 6 and =D15*E15.
    data.push_back({date,
                    "Cliente " + std::to_string(i),
                    "Cidade " + std::to_string(i % 97),
                    10.5 + i,
                    i % 7,
                    {{"formula", "=D" + std::to_string(i + 2) + "*E" + std::to_string(i + 2)}}});
  }
  return {{"sheets",
           {{{"name", "Vendas"},
             {"columns",
              {{{"header", "Data"}, {"type", "date"}},
               "Cliente",
               "Cidade",
               "Valor",
               "Quantidade",
               "Total"}},
             {"rows", data}}}}};
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::stoi(argv[1]) : 10000;
  const json c = content(rows);
  // Read after the content is built, so the JSON is in both memory figures and their difference is
  // growth during generation.
  const long before = peak_kib();

  auto start = Clock::now();
  const std::string xlsx = zavo::documents::xlsx_generate(c);
  const double generate_ms = ms_since(start);
  // Read before validating and editing, which could raise the peak further.
  const long after_generate = peak_kib();

  start = Clock::now();
  const auto check = zavo::documents::validate(zavo::documents::Format::xlsx, xlsx);
  const double validate_ms = ms_since(start);

  // Edits are spread evenly down column B from row 2, leaving the header alone. With 10 000 rows
  // the step is 10: B2, B12, up to B9992. The list is built before the clock starts.
  json edits = {{"cells", json::array()}};
  for (int i = 0; i < 1000; ++i)
    edits["cells"].push_back({{"sheet", "Vendas"},
                              {"cell", "B" + std::to_string(2 + i * (rows / 1000))},
                              {"value", "Revisado " + std::to_string(i)}});
  start = Clock::now();
  const auto edited = zavo::documents::xlsx_edit(xlsx, edits);
  const double edit_ms = ms_since(start);

  std::printf("rows: %d (6 columns, one formula a row)\n", rows);
  std::printf("xlsx_generate: %.0f ms, %zu bytes\n", generate_ms, xlsx.size());
  std::printf("peak memory: %.1f MiB before, %.1f MiB after generating (content JSON included)\n",
              before / 1024.0, after_generate / 1024.0);
  // The first problem is looked up only when the check failed, so a valid file never touches the
  // list.
  std::printf("validate: %.0f ms (%s)\n", validate_ms,
              check.ok ? "ok" : check.problems.front().c_str());
  std::printf("xlsx_edit of 1000 cells: %.0f ms, %zu changes listed\n", edit_ms,
              edited.changes.size());
  std::printf("peak memory at the end: %.1f MiB\n", peak_kib() / 1024.0);
  // The exit code makes this a pass or fail: 0 needs a valid file and generation under 2000 ms.
  // That limit stays the same whatever row count is given, and edit time doesn't affect it.
  return check.ok && generate_ms < 2000 ? 0 : 1;
}
