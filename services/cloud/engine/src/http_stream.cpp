/*
 * Makes one blocking HTTP call through libcurl, giving the body either line by line to a handler
 * or whole as the return value. http_call takes the credentials from the headers and runs perform,
 * whose Transfer is shared by the data, header and progress callbacks. Exceptions raised in those
 * callbacks can't pass through libcurl, so they are stored or turned into return codes and dealt
 * with once the transfer ends. Failures become ProviderError, and http_call masks the credentials
 * in them before they leave.
 */
#include "http_stream.hpp"

#include <curl/curl.h>

#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include "credential_redaction.hpp"
#include "provider_errors.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::engine::detail {

namespace {

void global_init() {
  // libcurl's global setup must come before the first handle; call_once keeps concurrent first
  // calls from running it twice.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on perform's stack, which is enough because curl_easy_perform returns only after its last
// callback.
struct Transfer {
  CURL* curl = nullptr;
  const std::function<void(std::string_view)>* on_line = nullptr;
  const CancelCheck* cancel = nullptr;
  std::string pending;  // an incomplete line, or the whole body
  long status = 0;
  std::exception_ptr failure;  // thrown by a line handler; rethrown after curl returns
  std::string retry_after;     // the answer's retry-after header
  std::string retry_after_ms;  // and its retry-after-ms
  // Needs a 2xx status as well as a handler, so an error body is collected whole for its message
  // and never reaches the line handler.
  bool streaming() const { return on_line != nullptr && *on_line && status >= 200 && status < 300; }
};

constexpr std::size_t kMaxErrorBody = std::size_t{64} * 1024;
constexpr std::size_t kMaxWholeBody = 32u << 20;

// libcurl takes any return value other than the size it offered as a failure and stops the
// transfer with CURLE_WRITE_ERROR.
size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * nmemb;
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (!t->streaming()) {
    const size_t cap = (t->status >= 200 && t->status < 300) ? kMaxWholeBody : kMaxErrorBody;
    // Past the cap an error body drops the chunk but reads on, so its status can still be
    // reported; a successful body aborts, since a truncated one would be passed off as complete.
    if (t->pending.size() + n > cap) return t->status >= 300 ? n : 0;
    t->pending.append(ptr, n);
    return n;
  }
  t->pending.append(ptr, n);
  std::size_t start = 0;
  for (std::size_t nl = t->pending.find('\n', start); nl != std::string::npos;
       nl = t->pending.find('\n', start)) {
    // The view points into pending, so a handler must copy what it wants to keep. Blank lines are
    // passed on too, as event streams use them to end an event.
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
  // Whatever follows the last line break waits for the next chunk: "data: a\ndata: b" delivers
  // "data: a" and keeps "data: b". Erasing once after the loop also keeps the views above valid.
  t->pending.erase(0, start);
  return n;
}

// Keeps the headers that tell how long to wait before trying again.
size_t on_header(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * nmemb;
  std::string line(ptr, n);
  const auto colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  // Header names are case-insensitive, and HTTP/2 sends them in lower case.
  for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.pop_back();
  }
  if (name == "retry-after") t->retry_after = value;
  if (name == "retry-after-ms") t->retry_after_ms = value;
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  try {
    // A nonzero return makes libcurl abort; perform then asks the check again to tell a cancel
    // from other failures.
    return (t->cancel != nullptr && *t->cancel && (*t->cancel)()) ? 1 : 0;
  } catch (...) {
    return 1;  // a check that fails counts as a cancel; nothing may cross libcurl
  }
}

// The provider's own text and error code in an error body.
void provider_message(const std::string& body, std::string& code, std::string& message) {
  // Parses without throwing: a body that isn't JSON gives a discarded value, fails is_object and
  // falls through to the raw text. An "error" member wins over "message", and that over "detail".
  auto j = json::parse(body, nullptr, false);
  if (j.is_object()) {
    if (j.contains("error")) {
      read_error_object(j, code, message);
      return;
    }
    if (j.contains("message") && j["message"].is_string()) {
      message = j["message"].get<std::string>();
      return;
    }
    if (j.contains("detail") && j["detail"].is_string()) {
      message = j["detail"].get<std::string>();
      return;
    }
  }
  // Cut on a character boundary; the body may not even be UTF-8.
  message = zavo::text::to_valid_utf8(
      std::string_view(body).substr(0, zavo::text::char_boundary(body, 300)));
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
    // Append returns the list's head, the same pointer once the list isn't empty. Ownership is
    // therefore released before reset, which would otherwise free the list it is about to hold. On
    // failure the old list is still owned and gets freed.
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
  // Redirects are not followed, so the credential headers go only to the configured address; a 3xx
  // answer ends up as an HTTP failure below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // calls run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  // Less than one byte per second over the idle time ends the call as a timeout, so a stalled
  // stream fails well before a longer total limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idle.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // The progress callback, and with it cancelling in mid-transfer, works only with this set to 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (call.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps the pointer without copying, so call.body must stay unchanged until the
    // transfer ends. The explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  CURLcode rc = curl_easy_perform(c);
  // Checked before rc, which would show only a write error; the handler's own exception reaches
  // the caller with its type intact.
  if (t.failure) std::rethrow_exception(t.failure);
  // Comes before the rc check, so an aborted transfer is reported as a cancel and not as a
  // transport failure. A transfer that finished just as the cancel came is reported the same way.
  if (cancel && cancel()) {
    throw ProviderError::from_cause(cause::kCancelled, 0, "");
  }
  // Read again because on_data never runs for an answer without a body, which would leave the
  // status at 0.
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
        throw ProviderError::from_cause(cause::kUnreachable, 0, curl_easy_strerror(rc));
      // The connection closed before the announced length arrived, so it is reported as a cut
      // stream rather than an unreachable provider.
      case CURLE_PARTIAL_FILE:
        throw cut_stream(curl_easy_strerror(rc));
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
        throw ProviderError::from_cause(cause::kInsecure, 0, curl_easy_strerror(rc));
      default:
        throw ProviderError::from_cause(cause::kOther, 0,
                                        std::string("falha na chamada: ") + curl_easy_strerror(rc));
    }
  }
  if (t.status < 200 || t.status >= 300) {
    const int status = static_cast<int>(t.status);
    std::string code;
    std::string message;
    // Cleaned before the message is cut, so no part of a key survives.
    provider_message(redact_credentials(t.pending, credentials), code, message);
    throw http_failure(status, code, message, parse_retry_after(t.retry_after, t.retry_after_ms));
  }
  if (t.streaming()) {
    // A last line without a line break is still in pending and is delivered here. No libcurl frame
    // is on the stack now, so the handler may throw directly.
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
    // Only ProviderError is rewritten; other exceptions, such as one from the line handler, pass
    // through unchanged.
    return perform(call, on_line, cancel, limits, credentials);
  } catch (const ProviderError& e) {
    // Every provider error, from a status, a stream event or the transport,
    // leaves here without the credentials it may echo.
    throw e.with_message(redact_credentials(e.what(), credentials),
                         redact_credentials(e.detail(), credentials));
  }
}

std::string trim_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// When the path doesn't end in tail, the replacement is simply appended. With tail "/messages" and
// replacement "/models", both "/v1/messages/" and "/v1" become "/v1/models".
std::string replace_path_tail(const std::string& url, std::string_view tail,
                              std::string_view replacement) {
  std::string u = trim_slash(url);
  if (u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0) {
    return u.substr(0, u.size() - tail.size()) + std::string(replacement);
  }
  return u + std::string(replacement);
}

}  // namespace zavo::engine::detail
