#include "document_reading.hpp"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "fs_ops.hpp"
#include "process.hpp"
#include "zavo/channel_error.hpp"
#include "zavo/documents/reading_json.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDocumentLimit = std::size_t{128} * 1024 * 1024;
constexpr auto kOcrPageTimeout = std::chrono::seconds(120);

// Paths as UTF-8, the text the process facility and the readers take; on
// Windows path::string() would go through the C runtime's code page.
std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

documents::Ocr tesseract_ocr() {
  auto program = process::find_in_path("tesseract");
  if (!program) return {};
  return [program = *program](const std::string& png) -> std::optional<std::string> {
    // One private folder per page: the picture and the text never meet
    // another reader's.
    std::random_device seed;
    const fs::path dir =
        fs::temp_directory_path() / ("zavo-ocr-" + std::to_string(seed()) + std::to_string(seed()));
    std::error_code ec;
    if (!fs::create_directory(dir, ec)) return std::nullopt;
    fs::permissions(dir, fs::perms::owner_all, ec);
    {
      std::ofstream out(dir / "pagina.png", std::ios::binary);
      out << png;
    }
    const auto ran = process::run(
        {utf8_of(program), utf8_of(dir / "pagina.png"), utf8_of(dir / "pagina"), "-l", "por"}, dir,
        kOcrPageTimeout, std::size_t{64} * 1024);
    std::optional<std::string> text;
    if (ran.started && !ran.timed_out && ran.exit_code == 0) text = slurp(dir / "pagina.txt");
    fs::remove_all(dir, ec);
    return text;
  };
}

}  // namespace

nlohmann::json read_document(const fs::path& path, const nlohmann::json& request) {
  const std::string bytes = fsops::read_all(path, kDocumentLimit);
  try {
    return documents::read_request(utf8_of(path.filename()), bytes, request, tesseract_ocr());
  } catch (const documents::DocumentError& e) {
    // What is wrong with the document is told to the model as it is.
    throw ChannelError(400, e.what());
  }
}

}  // namespace zavo::worker
