// Document reader figures: the first part of a 200-page text PDF and of a
// 50 000-row workbook (time, peak memory of this process), and the whole
// workbook read part after part. `--dump FILE` prints what the agent reads.
// Usage: bench_documents [--dump FILE] [WORK_FOLDER]

#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "zavo/documents/reader.hpp"

namespace fs = std::filesystem;
using namespace zavo::documents;
using Clock = std::chrono::steady_clock;

namespace {

// The file is read whole and in binary, so the bytes arrive unchanged. A path that can't be opened
// raises no error here: the result is just an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ru_maxrss is a high-water mark, in KiB on Linux, and it never falls while the process lives. The
// difference of two readings therefore shows only growth beyond the earlier peak, and the order in
// which main takes its readings matters.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds the sheet's XML in one string, packs it with the two parts that point to it, and returns
// the finished file's bytes. The folder must already exist.
std::string big_workbook(const fs::path& dir, long rows) {
  std::string sheet =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (long r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    sheet += "<row r=\"" + n + "\">";
    // Eight numeric cells, A to H, each holding the row number times the column's position: C3
    // gets 3 * 3 = 9. The values stand inline in the cells, so the archive carries no
    // shared-strings part.
    for (char c = 'A'; c <= 'H'; ++c) {
      sheet += std::string("<c r=\"") + c + n + "\"><v>" + std::to_string(r * (c - 'A' + 1)) +
               "</v></c>";
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  const fs::path path = dir / "grande.xlsx";
  int error = 0;
  // ZIP_TRUNCATE drops the entries of an archive left at this path by an earlier run.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  const std::string workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Dados" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
  // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it. The
  // three strings must stay alive and unchanged until zip_close, which is when they are read and
  // compressed.
  zip_file_add(z, "xl/workbook.xml", zip_source_buffer(z, workbook.data(), workbook.size(), 0), 0);
  zip_file_add(z, "xl/_rels/workbook.xml.rels", zip_source_buffer(z, rels.data(), rels.size(), 0),
               0);
  zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, sheet.data(), sheet.size(), 0),
               0);
  // The file is written only here, so its size and its bytes can be taken only after this call.
  zip_close(z);
  std::printf("workbook: %ld rows x 8 columns, sheet XML %.1f MB, file %.1f MB\n", rows,
              static_cast<double>(sheet.size()) / 1048576.0,
              static_cast<double>(fs::file_size(path)) / 1048576.0);
  return slurp(path);
}

// A 200-page PDF made by LibreOffice from plain text, as a user's report.
std::string big_pdf(const fs::path& dir) {
  // 200 * 45 = 9000 lines. The page number is only text in the line: no page break is written, so
  // LibreOffice's layout decides the real page count, which main prints from the reader's answer.
  std::ofstream text(dir / "relatorio.txt");
  for (int page = 1; page <= 200; ++page) {
    for (int line = 0; line < 45; ++line) {
      text << "Página " << page << ", linha " << line
           << ": o laudo técnico descreve o estado do imóvel e as medições feitas.\n";
    }
  }
  // Closing flushes the text to disk before another process opens it.
  text.close();
  // The cd makes the PDF land beside the text, since soffice writes to the current directory when
  // no output folder is given.
  const std::string command =
      "cd '" + dir.string() +
      "' && soffice --headless --convert-to pdf relatorio.txt >/dev/null 2>&1";
  // A failed command and a missing PDF both give an empty string, which main takes as the sign to
  // skip the PDF figures.
  if (std::system(command.c_str()) != 0 || !fs::exists(dir / "relatorio.pdf")) return {};
  return slurp(dir / "relatorio.pdf");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump") {
    const std::string bytes = slurp(argv[2]);
    std::cout << read_all(detect(argv[2], bytes), bytes, 1u << 20).text;
    return 0;
  }
  const fs::path dir =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zavo-bench-documents";
  fs::create_directories(dir);
  const long idle = peak_kib();

  const std::string book = big_workbook(dir, 50000);
  // Taken once the workbook is built, so this peak already includes the XML string and the file's
  // bytes. The reader's figure is what it adds on top.
  const long after_input = peak_kib();
  auto start = Clock::now();
  // One call reads one part. next holds where the following part starts, and when it is absent the
  // line prints row 0.
  Reading first = read(Kind::xlsx, book);
  std::printf(
      "xlsx 50 000 rows, first part: %.1f ms, %zu chars, next row %d, peak +%.1f MB over the "
      "input\n",
      ms_since(start), first.text.size(), first.next ? first.next->row : 0,
      static_cast<double>(peak_kib() - after_input) / 1024.0);
  start = Clock::now();
  // The clock was started again just above, so this figure covers a full pass from the first row,
  // not the remainder after the first part.
  const FullText all = read_all(Kind::xlsx, book, 64u << 20);
  std::printf("xlsx 50 000 rows, whole sheet part after part: %.1f ms, %.1f MB of text\n",
              ms_since(start), static_cast<double>(all.text.size()) / 1048576.0);

  const std::string pdf = big_pdf(dir);
  if (pdf.empty()) {
    std::printf("pdf: soffice not installed, 200-page PDF skipped\n");
  } else {
    // The workbook figures have already raised the peak, so the PDF's increase can come out as 0
    // even though reading it takes memory.
    const long before = peak_kib();
    start = Clock::now();
    Reading part = read(Kind::pdf, pdf);
    std::printf(
        "pdf %d pages (%.1f MB), first part: %.1f ms, %zu chars, next page %d, peak +%.1f MB\n",
        part.units, static_cast<double>(pdf.size()) / 1048576.0, ms_since(start), part.text.size(),
        part.next ? part.next->page : 0, static_cast<double>(peak_kib() - before) / 1024.0);
    // A start at page 190, set against the first part's time, shows what reaching a late page
    // costs.
    Options options;
    options.from.page = 190;
    start = Clock::now();
    part = read(Kind::pdf, pdf, options);
    std::printf("pdf from page 190: %.1f ms\n", ms_since(start));
  }
  std::printf("process peak: %.1f MB (%.1f MB at start)\n",
              static_cast<double>(peak_kib()) / 1024.0, static_cast<double>(idle) / 1024.0);
  fs::remove_all(dir);
  return 0;
}
