/*
 * Finds out whether a newer release is offered and downloads it into a fresh folder, giving back
 * its path only after the signature matched. check_for_update reads the manifest and compares
 * versions; the update it returns is what download_update takes. That second step judges address,
 * key, signature, version and size before any transfer, then the length and the signed contents
 * after it. Once the folder exists, each failure removes it again. Errors are texts in Portuguese
 * for the user, and progress reaches the caller's events in batches.
 */
#include "update/updater.hpp"

#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include "lib/open_target.hpp"
#include "update/http_fetch.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace zavo::update {

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
// 262,144 bytes: progress is reported once at least this much has gathered, not for each piece the
// network delivers.
constexpr std::size_t kChunkBytes = 256 << 10;

bool is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// The last path segment, kept to safe characters.
std::string file_name_of(const std::string& url) {
  const auto parsed = parse_url(url);
  std::string name;
  if (parsed) {
    const auto slash = parsed->path.rfind('/');
    name = slash == std::string::npos ? parsed->path : parsed->path.substr(slash + 1);
  }
  std::string safe;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    safe += ok ? c : '_';
  }
  // An address ending in a slash leaves no name, and a leading dot would allow "..", which leads
  // out of the folder; with the prefix it becomes "zavo-atualizacao..". Separators were already
  // turned into underscores above.
  if (safe.empty() || safe.front() == '.') safe = "zavo-atualizacao" + safe;
  return safe;
}

// Takes the folder with whatever was written into it. A failure to delete is dropped so that the
// caller can still report the problem that led here.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// "40,2 MB": the size people read, with a decimal comma.
std::string megabytes(std::uint64_t bytes) {
  // Counts tenths of 1,048,576 bytes, with half a unit added so that the shift rounds instead of
  // cutting. 1,572,864 bytes give 15 tenths, shown as "1,5 MB".
  const std::uint64_t tenths = (bytes * 10 + (std::uint64_t{1} << 19)) >> 20;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

// "699.999": thousands with points.
std::string thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A point goes wherever the digits still to come are a multiple of three: 1234567 gets one
    // with six left and one with three left, giving "1.234.567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// Minutes are used only when they come out even: 600 gives "10 min", 90 gives "90 s".
std::string duration_text(std::chrono::seconds time) {
  const auto s = time.count();
  return s % 60 == 0 ? std::to_string(s / 60) + " min" : std::to_string(s) + " s";
}

std::string speed_text(std::uint32_t bytes_per_second) {
  return bytes_per_second % 1024 == 0 ? std::to_string(bytes_per_second / 1024) + " KB/s"
                                      : std::to_string(bytes_per_second) + " bytes/s";
}

// The signed version must be the one offered, and newer than the running one:
// an old release, however well signed, is not an update.
std::optional<std::string> version_problem(const Signature& signature, const FoundUpdate& update,
                                           const std::string& current_version) {
  const auto named = signed_release_version(signature.trusted_comment);
  if (!named) return "a assinatura não diz de que versão é o arquivo";
  // signed_release_version returns only text that parses, so this value is dereferenced below
  // without a test.
  const auto signed_version = parse_version(*named);
  const auto offered = parse_version(update.version);
  // The offered version comes from the manifest, which carries no signature of its own; the signed
  // comment decides. A file signed as 1.2.0 but offered as 1.3.0 is refused.
  if (!offered || compare(*signed_version, *offered) != 0) {
    return "o arquivo assinado é da versão " + *named + ", e não da " + update.version +
           " oferecida";
  }
  const auto current = parse_version(current_version);
  // Equal versions are refused too, so the installed release is not downloaded again.
  if (!current || compare(*signed_version, *current) <= 0) {
    return "a versão " + *named + " não é mais nova que a instalada (" + current_version + ")";
  }
  return std::nullopt;
}

std::string bound_error(ExceededBound exceeded, const FoundUpdate& update,
                        const DownloadLimits& limits) {
  switch (exceeded) {
    case ExceededBound::size:
      // The announced size is the figure to show because download_update passes that same number
      // as the byte bound.
      return "o servidor enviou mais que os " + megabytes(update.size) +
             " anunciados; o download foi interrompido";
    case ExceededBound::total_time:
      return "o download passou de " + duration_text(limits.total_time) + " e foi interrompido";
    case ExceededBound::low_speed:
      return "o download ficou lento demais (menos de " +
             speed_text(limits.low_speed_bytes_per_second) + " por " +
             duration_text(limits.low_speed_window) + ") e foi interrompido";
    case ExceededBound::none:
      break;
  }
  return {};
}

}  // namespace

std::optional<std::string> signed_release_version(std::string_view comment) {
  // The space at the end belongs to the match: a longer program name that merely begins the same
  // way is refused.
  constexpr std::string_view kProgram = "zavo-desktop ";
  if (!comment.starts_with(kProgram)) return std::nullopt;
  comment.remove_prefix(kProgram.size());
  // Takes the word up to the next space, or the whole rest when there is none: "zavo-desktop 1.4.0
  // x" and "zavo-desktop 1.4.0" both give "1.4.0".
  const std::string version(comment.substr(0, comment.find(' ')));
  if (!parse_version(version)) return std::nullopt;
  return version;
}

// Both limits are inclusive: a size equal to the ceiling or to the free space passes. Zero is
// refused first, as it would leave the download without a usable bound.
std::optional<std::string> size_problem(std::uint64_t size, std::uint64_t available,
                                        const DownloadLimits& limits) {
  if (size == 0) return "o manifesto não informou o tamanho da atualização";
  if (size > limits.ceiling_bytes) {
    return "a atualização anuncia " + megabytes(size) + ", mais que o limite de " +
           megabytes(limits.ceiling_bytes);
  }
  if (size > available) {
    return "não há espaço livre para baixar a atualização (são precisos " + megabytes(size) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> address_problem(const std::string& url, bool allow_loopback_http) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->host.empty()) return "endereço inválido: " + url;
  if (parsed->scheme == "https") return std::nullopt;
  // Plain HTTP needs both the setting and a loopback host; either one alone is not enough.
  if (parsed->scheme == "http" && allow_loopback_http && is_loopback(parsed->host)) {
    return std::nullopt;
  }
  return "o endereço precisa usar HTTPS: " + url;
}

CheckResult check_for_update(const UpdaterSettings& settings) {
  if (auto problem = address_problem(settings.endpoint, settings.allow_loopback_http)) {
    return {std::nullopt, *problem};
  }
  // Without a usable key nothing could be verified: offer nothing.
  if (auto key = parse_public_key(settings.public_key); std::holds_alternative<std::string>(key)) {
    return {std::nullopt, std::get<std::string>(key)};
  }
  const auto current = parse_version(settings.current_version);
  if (!current) return {std::nullopt, "versão atual inválida: " + settings.current_version};

  const TextResponse response =
      fetch_text(settings.endpoint, kMaxManifestBytes, std::chrono::seconds(30));
  if (!response.error.empty()) return {std::nullopt, response.error};
  // 204 is the server's way of saying there is nothing new. The empty result, with neither update
  // nor error, means the same to the caller as an older or equal version below.
  if (response.status == 204) return {};
  if (response.status < 200 || response.status >= 300) {
    return {std::nullopt, "o servidor de atualização respondeu " + std::to_string(response.status)};
  }

  ManifestResult parsed = parse_manifest(response.body, settings.targets);
  if (auto* error = std::get_if<std::string>(&parsed)) return {std::nullopt, *error};
  auto& manifest = std::get<Manifest>(parsed);
  const auto offered = parse_version(manifest.version);
  // `offered` certainly holds a value, since parse_manifest refuses a version that does not parse.
  if (compare(*offered, *current) <= 0) return {};
  return {FoundUpdate{manifest.version, settings.current_version, manifest.pub_date, manifest.notes,
                      std::move(manifest.raw), manifest.url, manifest.signature, manifest.size},
          {}};
}

// Hands out the whole sum once the threshold is reached, not just the threshold. With 262,144,
// adding 200,000 returns nothing and a further 100,000 returns 300,000, after which counting
// starts again at zero.
std::optional<std::size_t> ChunkBatcher::add(std::size_t bytes) {
  pending_ += bytes;
  if (pending_ < threshold_) return std::nullopt;
  return std::exchange(pending_, 0);
}

// Gives what is left below the threshold. A second call in a row returns nullopt, so no empty
// progress step is reported.
std::optional<std::size_t> ChunkBatcher::flush() {
  if (pending_ == 0) return std::nullopt;
  return std::exchange(pending_, 0);
}

// On success the new folder stays in place with the file in it, and removing it is up to the
// caller. The checks run from cheap to costly, so a refusal comes as early as it can.
DownloadResult download_update(const UpdaterSettings& settings, const FoundUpdate& update,
                               const DownloadEvents& events) {
  if (auto problem = address_problem(update.url, settings.allow_loopback_http)) {
    return {{}, *problem};
  }
  // Both parse before a byte is fetched: a bad key or signature costs no download.
  auto key = parse_public_key(settings.public_key);
  if (auto* error = std::get_if<std::string>(&key)) return {{}, *error};
  auto signature = parse_signature(update.signature);
  if (auto* error = std::get_if<std::string>(&signature)) return {{}, *error};
  // The signed comment names the version: judged before any download.
  if (auto problem =
          verify_trusted_comment(std::get<PublicKey>(key), std::get<Signature>(signature))) {
    return {{}, "assinatura da atualização inválida: " + *problem};
  }
  // Runs after the comment's own signature has held; before that, the version it names would prove
  // nothing.
  if (auto problem =
          version_problem(std::get<Signature>(signature), update, settings.current_version)) {
    return {{}, "atualização recusada: " + *problem};
  }
  std::error_code no_space_figure;
  const auto space =
      std::filesystem::space(std::filesystem::path(std::u8string(settings.download_dir.begin(),
                                                                 settings.download_dir.end())),
                             no_space_figure);
  // Unknown free space is no reason to refuse; the write would fail anyway.
  const std::uint64_t available =
      no_space_figure ? std::numeric_limits<std::uint64_t>::max() : space.available;
  if (auto problem = size_problem(update.size, available, settings.limits)) return {{}, *problem};

#ifdef _WIN32
  // No mkdtemp: a random name, taken only when the folder is new. The folder
  // names are UTF-8 text, which a narrow path would read in the code page.
  const auto base = std::filesystem::path(
      std::u8string(settings.download_dir.begin(), settings.download_dir.end()));
  std::filesystem::path folder;
  std::random_device random;
  for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
    auto candidate = base / ("zavo-atualizacao-" + std::to_string(random()));
    std::error_code made;
    // An existing folder makes create_directory return false without an error, so it is passed
    // over and another name is tried, sixteen in all.
    if (std::filesystem::create_directory(candidate, made) && !made) folder = candidate;
  }
  if (folder.empty()) return {{}, "não foi possível criar a pasta temporária da atualização"};
#else
  std::string folder_template =
      (std::filesystem::path(settings.download_dir) / "zavo-atualizacao-XXXXXX").string();
  // mkdtemp creates the folder and writes the chosen name over the X's in place, so the string
  // must be writable and `folder` can be built only afterwards.
  if (::mkdtemp(folder_template.data()) == nullptr) {
    return {{}, "não foi possível criar a pasta temporária da atualização"};
  }
  const std::filesystem::path folder(folder_template);
#endif
  const std::string path = (folder / file_name_of(update.url)).string();

  bool started = false;
  ChunkBatcher batcher(kChunkBytes);
  DownloadSink sink;
  // Both callbacks hold references to locals of this function, so they must not be called after it
  // returns.
  sink.started = [&](std::optional<std::uint64_t> length) {
    started = true;
    if (events.started) events.started(length);
  };
  sink.received = [&](std::size_t bytes) {
    if (auto chunk = batcher.add(bytes); chunk && events.progress) events.progress(*chunk);
  };
  // The byte bound is the announced size, not the general ceiling; size_problem has already kept
  // that size within the ceiling.
  const DownloadBounds bounds{update.size, settings.limits.total_time,
                              settings.limits.low_speed_bytes_per_second,
                              settings.limits.low_speed_window};
  const DownloadOutcome outcome = download_to_file(update.url, path, sink, bounds);
  // Tested before the plain error text, so that a download cut off by a bound is reported with
  // that bound's figures.
  if (outcome.exceeded != ExceededBound::none) {
    remove_quietly(folder);
    return {{}, bound_error(outcome.exceeded, update, settings.limits)};
  }
  if (!outcome.error.empty() || outcome.status < 200 || outcome.status >= 300) {
    remove_quietly(folder);
    return {{},
            outcome.error.empty() ? "o download respondeu " + std::to_string(outcome.status)
                                  : outcome.error};
  }
  // Catches an answer that ended early, such as 699.999 of 700.000 bytes, with a clearer message
  // than a failed signature would give.
  if (outcome.bytes != update.size) {
    remove_quietly(folder);
    return {{},
            "o download terminou com " + thousands(outcome.bytes) + " dos " +
                thousands(update.size) + " bytes anunciados"};
  }
  // Keeps the order of events for the caller: `started` comes before `finished` even if the sink's
  // callback did not run.
  if (!started && events.started) events.started(std::uint64_t{0});
  // The remainder has to go out before `finished`, so that the progress steps add up to all the
  // bytes received.
  if (auto chunk = batcher.flush(); chunk && events.progress) events.progress(*chunk);
  // Means only that the transfer is complete. The signature check follows, so an error can still
  // be returned after this event.
  if (events.finished) events.finished();

  // Reads the file back from disk, so what is verified is what was written there under the
  // returned path.
  if (auto problem = verify_file(std::get<PublicKey>(key), std::get<Signature>(signature), path)) {
    remove_quietly(folder);
    return {{}, "assinatura da atualização inválida: " + *problem};
  }
  return {path, {}};
}

}  // namespace zavo::update
