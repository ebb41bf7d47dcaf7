/*
 * Gives the tests their fixtures, access to single parts of a package, and a conversion to PDF by
 * external programs. The paths come from ZAVO_ macros set by the build. Tests ask
 * conversion_unavailable first and call convert_to_pdf when it returns nothing. Each conversion
 * works in a folder of its own and reports failure through Conversion::ok and the log.
 */
#include "support.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "package.hpp"

namespace zavo::documents::test {
namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZAVO_WRITER_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ImageLoader fixture_images() {
  return [](const std::string& path) -> std::optional<std::string> {
    const fs::path file = fs::path(ZAVO_WRITER_FIXTURES) / path;
    // A missing image yields an empty result, as the loader's type allows, where fixture would
    // throw.
    if (!fs::is_regular_file(file)) return std::nullopt;
    return fixture(path);
  };
}

std::string part(const std::string& package, const std::string& name) {
  return detail::Package::open(package).get(name);
}

bool has_part(const std::string& package, const std::string& name) {
  return detail::Package::open(package).has(name);
}

std::string with_part(const std::string& package, const std::string& name,
                      const std::string& data) {
  // Changes a copy and leaves the caller's bytes alone. Relationships and content types are not
  // adjusted, so a test can build a faulty package or must add those entries itself.
  auto p = detail::Package::open(package);
  p.put(name, data);
  return p.write();
}

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes after each match, so matches do not overlap: "aa" occurs twice in "aaaa".
  // The needle must not be empty.
  for (auto at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

std::optional<std::string> conversion_unavailable() {
  if (std::string(ZAVO_SOFFICE).empty()) return "LibreOffice (soffice) não está instalado";
  if (std::string(ZAVO_PDFTOTEXT).empty()) return "pdftotext (poppler-utils) não está instalado";
  return std::nullopt;
}

namespace {

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  std::array<char, 4096> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  // The output is read to its end first, then pclose waits for the command. A command ended by a
  // signal has no exit code and gives -1.
  const int rc = pclose(pipe);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace

Conversion convert_to_pdf(const std::string& bytes, const std::string& extension) {
  Conversion c;
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("zavo-writer-test-" + std::to_string(rd()));
  fs::create_directories(dir);
  const fs::path input = dir / ("documento." + extension);
  {
    // The inner block closes the file, so its bytes are on disk before soffice opens it.
    std::ofstream out(input, std::ios::binary);
    out << bytes;
  }
  // A profile of its own, so that conversions may run side by side.
  std::ostringstream cmd;
  // After 180 seconds timeout kills a hung soffice and exits with a nonzero status, so ok stays
  // false.
  cmd << "timeout 180 " << ZAVO_SOFFICE << " -env:UserInstallation=file://"
      << (dir / "profile").string() << " --headless --norestore --convert-to pdf --outdir "
      << dir.string() << " " << input.string();
  int status = 0;
  c.log = run(cmd.str(), &status);
  const fs::path pdf = dir / "documento.pdf";
  // The output file is checked as well, since an exit status of 0 does not prove that a PDF was
  // written.
  if (status == 0 && fs::exists(pdf) && fs::file_size(pdf) > 0) {
    int text_status = 0;
    c.text = run(std::string(ZAVO_PDFTOTEXT) + " -layout " + pdf.string() + " -", &text_status);
    c.ok = text_status == 0;
  }
  std::error_code ec;
  // The error code overload keeps a failed clean-up from throwing and hiding the result.
  fs::remove_all(dir, ec);
  return c;
}

}  // namespace zavo::documents::test
