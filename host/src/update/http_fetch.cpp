#include "update/http_fetch.hpp"

#include <curl/curl.h>

#ifdef _WIN32
#include "zavo/win_text.hpp"
#endif

#include <chrono>
#include <cstdio>
#include <memory>

namespace zavo::update {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

Easy easy_for(const std::string& url) {
  static const CurlGlobal global;
  Easy curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  // Redirects keep to the schemes the first address was checked for.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR,
                   url.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  // A stalled transfer (under 1 byte/s for 60 s) fails instead of hanging;
  // downloads set a stricter pace of their own.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "zavo-desktop-updater");
  return curl;
}

std::string transfer_error(CURLcode code) {
  return std::string("falha de rede: ") + curl_easy_strerror(code);
}

struct TextState {
  std::string* body;
  std::size_t max_bytes;
  bool too_large = false;
};

size_t on_text(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TextState*>(user);
  const size_t n = size * count;
  if (state->body->size() + n > state->max_bytes) {
    state->too_large = true;
    return 0;
  }
  state->body->append(data, n);
  return n;
}

struct FileState {
  CURL* curl;
  std::FILE* file;
  const DownloadSink* sink;
  std::uint64_t max_bytes;
  std::uint64_t bytes = 0;
  bool started = false;
  bool write_failed = false;
  bool too_large = false;
};

size_t on_piece(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<FileState*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return n;  // an error page is not the installer
  if (!state->started) {
    state->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An announced length beyond the bound fails before a byte is written.
    if (length >= 0 && static_cast<std::uint64_t>(length) > state->max_bytes) {
      state->too_large = true;
      return 0;
    }
    if (state->sink->started) {
      state->sink->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
  }
  // A body streamed without a length stops at the bound, not at a full disk.
  const std::uint64_t room = state->max_bytes - state->bytes;
  const size_t kept = n > room ? static_cast<size_t>(room) : n;
  if (std::fwrite(data, 1, kept, state->file) != kept) {
    state->write_failed = true;
    return 0;
  }
  state->bytes += kept;
  if (kept < n) {
    state->too_large = true;
    return 0;
  }
  if (state->sink->received) state->sink->received(n);
  return n;
}

}  // namespace

TextResponse fetch_text(const std::string& url, std::size_t max_bytes,
                        std::chrono::seconds timeout) {
  TextResponse response;
  Easy curl = easy_for(url);
  if (!curl) return {0, {}, "falha de rede: não foi possível iniciar a conexão"};
  TextState state{&response.body, max_bytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_text);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  if (state.too_large) {
    response.error = "resposta grande demais";
  } else if (code != CURLE_OK) {
    response.error = transfer_error(code);
  }
  return response;
}

DownloadOutcome download_to_file(const std::string& url, const std::string& path,
                                 const DownloadSink& sink, const DownloadBounds& bounds) {
  DownloadOutcome outcome;
#ifdef _WIN32
  // The path is UTF-8 text; fopen would read it in the code page.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
      ::_wfopen(win::widen(path).c_str(), L"wb"), &std::fclose);
#else
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"),
                                                          &std::fclose);
#endif
  if (!file) return {0, 0, ExceededBound::none, "não foi possível criar o arquivo da atualização"};
  Easy curl = easy_for(url);
  if (!curl) {
    return {0, 0, ExceededBound::none, "falha de rede: não foi possível iniciar a conexão"};
  }
  FileState state{curl.get(), file.get(), &sink, bounds.max_bytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_piece);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(bounds.total_time.count()));
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT,
                   static_cast<long>(bounds.low_speed_bytes_per_second));
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(bounds.low_speed_window.count()));
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  outcome.status = static_cast<int>(status);
  outcome.bytes = state.bytes;
  const bool flushed = std::fflush(file.get()) == 0;
  if (state.too_large) {
    outcome.exceeded = ExceededBound::size;
  } else if (state.write_failed || !flushed) {
    outcome.error = "não foi possível gravar o arquivo da atualização";
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    // One code for every clock: a connection never made is a network
    // failure; otherwise the time spent tells the two bounds apart.
    curl_off_t connected_us = 0;
    curl_off_t spent_us = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_CONNECT_TIME_T, &connected_us);
    curl_easy_getinfo(curl.get(), CURLINFO_TOTAL_TIME_T, &spent_us);
    const auto spent = std::chrono::microseconds(spent_us) + std::chrono::milliseconds(500);
    if (connected_us == 0) {
      outcome.error = transfer_error(code);
    } else if (bounds.total_time.count() > 0 && spent >= bounds.total_time) {
      outcome.exceeded = ExceededBound::total_time;
    } else {
      outcome.exceeded = ExceededBound::low_speed;
    }
  } else if (code != CURLE_OK) {
    outcome.error = transfer_error(code);
  }
  return outcome;
}

}  // namespace zavo::update
