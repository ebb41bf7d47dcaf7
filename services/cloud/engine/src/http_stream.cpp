#include "http_stream.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#include "credential_redaction.hpp"

namespace zavo::engine::detail {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const std::function<void(std::string_view)>* on_line = nullptr;
  const CancelCheck* cancel = nullptr;
  std::string pending;  // an incomplete line, or the whole body
  long status = 0;
  std::exception_ptr failure;  // thrown by a line handler; rethrown after curl returns
  bool streaming() const { return on_line != nullptr && *on_line && status >= 200 && status < 300; }
};

constexpr std::size_t kMaxErrorBody = std::size_t{64} * 1024;
constexpr std::size_t kMaxWholeBody = 32u << 20;

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * nmemb;
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (!t->streaming()) {
    const size_t cap = (t->status >= 200 && t->status < 300) ? kMaxWholeBody : kMaxErrorBody;
    if (t->pending.size() + n > cap) return t->status >= 300 ? n : 0;
    t->pending.append(ptr, n);
    return n;
  }
  t->pending.append(ptr, n);
  std::size_t start = 0;
  for (std::size_t nl = t->pending.find('\n', start); nl != std::string::npos;
       nl = t->pending.find('\n', start)) {
    std::string_view line(t->pending.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      (*t->on_line)(line);
    } catch (...) {
      t->failure = std::current_exception();
      return 0;  // aborts the transfer; exceptions must not cross libcurl
    }
    start = nl + 1;
  }
  t->pending.erase(0, start);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  try {
    return (t->cancel != nullptr && *t->cancel && (*t->cancel)()) ? 1 : 0;
  } catch (...) {
    return 1;  // a check that fails counts as a cancel; nothing may cross libcurl
  }
}

std::string provider_message(const std::string& body) {
  auto j = json::parse(body, nullptr, false);
  if (j.is_object()) {
    if (j.contains("error")) {
      const auto& e = j["error"];
      if (e.is_string()) return e.get<std::string>();
      if (e.is_object() && e.contains("message") && e["message"].is_string())
        return e["message"].get<std::string>();
    }
    if (j.contains("message") && j["message"].is_string()) return j["message"].get<std::string>();
    if (j.contains("detail") && j["detail"].is_string()) return j["detail"].get<std::string>();
  }
  return body.substr(0, 300);
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::string perform(const HttpCall& call, const std::function<void(std::string_view)>& on_line,
                    const CancelCheck& cancel, const CallLimits& limits,
                    const std::vector<std::string>& credentials) {
  if (call.url.rfind("http://", 0) != 0 && call.url.rfind("https://", 0) != 0) {
    throw ProviderError("other", 0, "Endereço do provedor inválido (use http:// ou https://).");
  }
  CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw ProviderError("other", 0, "Falha ao preparar a chamada ao provedor.");
  ListPtr headers(nullptr, &curl_slist_free_all);
  for (const auto& h : call.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) throw ProviderError("other", 0, "Falha ao preparar a chamada.");
    (void)headers.release();
    headers.reset(next);
  }
  Transfer t;
  t.curl = curl.get();
  t.on_line = &on_line;
  t.cancel = &cancel;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idle.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (call.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  CURLcode rc = curl_easy_perform(c);
  if (t.failure) std::rethrow_exception(t.failure);
  if (cancel && cancel()) {
    throw ProviderError("cancelled", 0, "Chamada ao modelo cancelada.");
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  if (rc != CURLE_OK && !(t.status >= 300 && rc == CURLE_WRITE_ERROR)) {
    switch (rc) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        throw ProviderError("connection", 0,
                            std::string("Não foi possível falar com o provedor do modelo: ") +
                                curl_easy_strerror(rc));
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
        throw ProviderError(
            "connection", 0,
            std::string("Conexão segura com o provedor recusada: ") + curl_easy_strerror(rc));
      default:
        throw ProviderError("other", 0,
                            std::string("Falha na chamada ao provedor: ") + curl_easy_strerror(rc));
    }
  }
  if (t.status < 200 || t.status >= 300) {
    const int status = static_cast<int>(t.status);
    throw ProviderError(error_kind_for_status(status), status,
                        "O provedor respondeu " + std::to_string(status) + ": " +
                            // Cleaned before the message is cut, so no part of a key survives.
                            provider_message(redact_credentials(t.pending, credentials)));
  }
  if (t.streaming()) {
    if (!t.pending.empty()) on_line(t.pending);
    return {};
  }
  return t.pending;
}

}  // namespace

std::string http_call(const HttpCall& call, const std::function<void(std::string_view)>& on_line,
                      const CancelCheck& cancel, const CallLimits& limits) {
  global_init();
  const std::vector<std::string> credentials = credentials_in(call.headers);
  try {
    return perform(call, on_line, cancel, limits, credentials);
  } catch (const ProviderError& e) {
    // Every provider error, from a status, a stream event or the transport,
    // leaves here without the credentials it may echo.
    throw ProviderError(e.kind(), e.http_status(), redact_credentials(e.what(), credentials));
  }
}

std::string trim_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string replace_path_tail(const std::string& url, std::string_view tail,
                              std::string_view replacement) {
  std::string u = trim_slash(url);
  if (u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0) {
    return u.substr(0, u.size() - tail.size()) + std::string(replacement);
  }
  return u + std::string(replacement);
}

}  // namespace zavo::engine::detail
