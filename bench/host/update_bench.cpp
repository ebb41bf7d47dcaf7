// Figures of the updater's heavy work, for bench.sh:
//   update_bench verify <public key file> <file>     seconds to verify <file>.minisig
//   update_bench download <manifest url> <folder>    peak RSS growth of check + download + verify
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ru_maxrss is a high-water mark, in KiB on Linux: it does not fall when memory is freed, so
// growth has to be taken as the difference of two readings around the work.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Both inputs are read and parsed before the clock starts, so the printed seconds cover
// verify_file alone. Failures return 1 and write only to stderr, which keeps stdout free for the
// figure.
int verify(const std::string& key_file, const std::string& file) {
  const auto key = zavo::update::parse_public_key(read_file(key_file));
  const auto signature = zavo::update::parse_signature(read_file(file + ".minisig"));
  if (!std::holds_alternative<zavo::update::PublicKey>(key) ||
      !std::holds_alternative<zavo::update::Signature>(signature)) {
    std::fprintf(stderr, "bad key or signature\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto error = zavo::update::verify_file(std::get<zavo::update::PublicKey>(key),
                                               std::get<zavo::update::Signature>(signature), file);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (error) {
    std::fprintf(stderr, "not verified: %s\n", error->c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}

int download(const std::string& endpoint, const std::string& key, const std::string& folder) {
  const zavo::update::UpdaterSettings settings{
      endpoint, key, "0.0.1", zavo::update::target_keys("linux", "x86_64"), true, folder};
  // Taken before the manifest check, so a peak reached during the check, the download or the
  // verification counts; the key file has been read by then.
  const long before = peak_rss_kib();
  const auto found = zavo::update::check_for_update(settings);
  if (!found.update) {
    std::fprintf(stderr, "no update: %s\n", found.error.c_str());
    return 1;
  }
  std::uint64_t received = 0;
  zavo::update::DownloadEvents events;
  // The callback adds to received by reference, so received has to outlive the download_update
  // call.
  events.progress = [&](std::size_t chunk) { received += chunk; };
  const auto result = zavo::update::download_update(settings, *found.update, events);
  if (!result.error.empty()) {
    std::fprintf(stderr, "download failed: %s\n", result.error.c_str());
    return 1;
  }
  // Bytes received, then the growth in MiB: a peak 20480 KiB above the first reading prints as
  // 20.0.
  std::printf("%llu %.1f\n", static_cast<unsigned long long>(received),
              static_cast<double>(peak_rss_kib() - before) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // argc counts the program name too, so verify takes two arguments and download three. verify
  // gets the key's path, download the key's text.
  if (mode == "verify" && argc == 4) return verify(argv[2], argv[3]);
  if (mode == "download" && argc == 5) return download(argv[2], read_file(argv[3]), argv[4]);
  std::fprintf(stderr,
               "usage: update_bench verify <key.pub> <file>\n"
               "       update_bench download <manifest url> <key.pub> <folder>\n");
  return 2;
}
