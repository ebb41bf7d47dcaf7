#include "assistant/model_download.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "zavo/encoding.hpp"

namespace zavo::cloud {

namespace {

struct Transfer {
  std::ofstream out;
  encoding::Sha256 sha;
  std::int64_t written = 0;
  std::int64_t max_bytes = 0;
  bool too_big = false;
  const std::function<bool(std::int64_t, std::int64_t)>* progress = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->written + static_cast<std::int64_t>(n) > t->max_bytes) {
    t->too_big = true;
    return 0;
  }
  t->out.write(data, static_cast<std::streamsize>(n));
  if (!t->out) return 0;
  t->sha.update(std::string_view(data, n));
  t->written += static_cast<std::int64_t>(n);
  return n;
}

int on_progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (*t->progress)(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total)) ? 0 : 1;
}

}  // namespace

DownloadResult download_file(const std::string& url, const std::filesystem::path& target,
                             std::int64_t max_bytes,
                             const std::function<bool(std::int64_t, std::int64_t)>& progress) {
  DownloadResult result;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    result.error = "endereço de download inválido (use http:// ou https://)";
    return result;
  }
  Transfer t;
  t.max_bytes = max_bytes;
  t.progress = &progress;
  t.out.open(target, std::ios::binary | std::ios::trunc);
  if (!t.out) {
    result.error = "não foi possível gravar em " + target.string();
    return result;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "falha ao iniciar o download";
    return result;
  }
  std::array<char, CURL_ERROR_SIZE> err{};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  // A transfer slower than 1 KiB/s for a minute has stalled.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  t.out.close();
  result.bytes = t.written;
  if (t.too_big) {
    result.error = "o arquivo é maior que o limite permitido";
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    result.error = "download interrompido";
  } else if (rc != CURLE_OK) {
    result.error = err[0] != '\0' ? std::string(err.data()) : curl_easy_strerror(rc);
  } else if (!t.out) {
    result.error = "falha ao gravar o arquivo";
  } else {
    result.sha256 = t.sha.finish_hex();
    result.ok = true;
  }
  return result;
}

std::string file_sha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  encoding::Sha256 sha;
  std::array<char, 1 << 16> buf{};
  while (in) {
    in.read(buf.data(), buf.size());
    const auto n = in.gcount();
    if (n > 0) sha.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  return sha.finish_hex();
}

}  // namespace zavo::cloud
