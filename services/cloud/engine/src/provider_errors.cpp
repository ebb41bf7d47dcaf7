/*
 * Turns the ways a model provider can fail into one ProviderError that holds a cause, a sentence
 * for the user in Portuguese and the provider's own text. JSON errors pass through
 * read_error_object, which gives a code and a message; http_failure or stream_failure then picks a
 * cause from them, and from_cause builds the error. Retry code can then ask transient() and not
 * look at raw statuses. The default retry policy is the one piece of shared mutable state here,
 * and it is read and written under a mutex.
 */
#include "provider_errors.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace zavo::engine {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of accented UTF-8 text can be where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Only the haystack is lowered, so needles must be written in lower case or they can never match.
bool mentions(const std::string& haystack, std::initializer_list<const char*> needles) {
  const std::string h = lower(haystack);
  return std::any_of(needles.begin(), needles.end(),
                     [&](const char* n) { return h.find(n) != std::string::npos; });
}

// Groups the finer causes. Rate limits, overload and server failures have no group of their own
// and come out as "other", so code that must tell them apart has to read the cause.
std::string kind_of(const std::string& c) {
  if (c == cause::kBadKey || c == cause::kNoCredit) return "auth_or_credit";
  if (c == cause::kUnreachable || c == cause::kInsecure || c == cause::kCutStream) {
    return "connection";
  }
  if (c == cause::kCancelled) return "cancelled";
  return "other";
}

// Guards the policy in policy_slot(), which hands out a bare reference: hold this lock for as long
// as that reference is used.
std::mutex policy_mutex;
RetryPolicy& policy_slot() {
  static RetryPolicy policy;
  return policy;
}

}  // namespace

// A cause that has no branch still gets the general sentence, so a new cause works before its own
// text is written. The detail is appended word for word, and nothing is appended when it is empty.
std::string provider_error_message(const std::string& c, const std::string& detail) {
  std::string sentence;
  if (c == cause::kBadKey) {
    sentence =
        "O provedor recusou a chave de API. Confira a chave do perfil de modelo em "
        "Configurações.";
  } else if (c == cause::kNoCredit) {
    sentence =
        "A conta no provedor está sem crédito ou sem cota. Adicione crédito na conta do "
        "provedor ou use outro perfil de modelo.";
  } else if (c == cause::kRateLimit) {
    sentence =
        "O provedor limitou o número de chamadas. Espere alguns minutos e tente de novo, ou use "
        "outro perfil de modelo.";
  } else if (c == cause::kOverloaded) {
    sentence =
        "O provedor está sobrecarregado no momento. Tente de novo em alguns minutos ou use outro "
        "perfil de modelo.";
  } else if (c == cause::kServer) {
    sentence = "O provedor do modelo teve uma falha interna. Tente de novo em alguns minutos.";
  } else if (c == cause::kModelNotFound) {
    sentence =
        "O provedor não encontrou o modelo do perfil. Confira o nome do modelo em Configurações "
        "(Buscar modelos lista os disponíveis).";
  } else if (c == cause::kContextTooLong) {
    sentence =
        "A conversa passou do tamanho que o modelo aceita. Comece uma tarefa nova com menos "
        "arquivos ou use um modelo com janela de contexto maior.";
  } else if (c == cause::kInvalidRequest) {
    sentence = "O provedor recusou o pedido.";
  } else if (c == cause::kUnreachable) {
    sentence =
        "Não foi possível falar com o provedor do modelo. Confira a conexão e o endereço do "
        "perfil.";
  } else if (c == cause::kCutStream) {
    sentence = "A resposta do provedor foi interrompida antes do fim. Tente de novo.";
  } else if (c == cause::kInsecure) {
    sentence = "A conexão segura com o provedor foi recusada. Confira o endereço do perfil.";
  } else if (c == cause::kCancelled) {
    sentence = "Chamada ao modelo cancelada.";
  } else {
    sentence = "O provedor do modelo falhou.";
  }
  if (detail.empty()) return sentence;
  return sentence + " Resposta do provedor: " + detail;
}

// The detail is stored twice: inside the full message, and alone in detail_, so that it can be
// read without the Portuguese sentence around it.
ProviderError ProviderError::from_cause(const std::string& cause_code, int http_status,
                                        const std::string& detail,
                                        std::optional<std::chrono::milliseconds> retry_after) {
  ProviderError e(kind_of(cause_code), http_status, provider_error_message(cause_code, detail));
  e.cause_ = cause_code;
  e.detail_ = detail;
  e.retry_after_ = retry_after;
  return e;
}

// Decided by the cause, not the status. A 429 that was read as kNoCredit is not transient, while a
// 429 read as kRateLimit is.
bool ProviderError::transient() const {
  return cause_ == cause::kRateLimit || cause_ == cause::kOverloaded || cause_ == cause::kServer ||
         cause_ == cause::kUnreachable || cause_ == cause::kCutStream;
}

// Rewords an error without changing how it is handled: kind, status, cause and retry delay are
// carried over, so transient() gives the same answer. The message is used as given, and the detail
// is not appended to it.
ProviderError ProviderError::with_message(const std::string& message,
                                          const std::string& detail) const {
  ProviderError e(kind_, status_, message);
  e.cause_ = cause_;
  e.detail_ = detail;
  e.retry_after_ = retry_after_;
  return e;
}

// Returns a copy made under the lock, so a later set_default_retry_policy does not change a policy
// the caller already holds.
RetryPolicy default_retry_policy() {
  std::lock_guard lock(policy_mutex);
  return policy_slot();
}

void set_default_retry_policy(const RetryPolicy& policy) {
  std::lock_guard lock(policy_mutex);
  policy_slot() = policy;
}

namespace detail {

// The first match wins, so the order of the tests is part of the result: causes named in the text
// come first, then exact statuses, then the broad ranges.
ProviderError http_failure(int status, const std::string& code, const std::string& message,
                           std::optional<std::chrono::milliseconds> retry_after) {
  // The space keeps the end of the code and the start of the message from joining into a false
  // match.
  const std::string both = code + " " + message;
  // Causes the body names win over the status: OpenAI answers an empty
  // balance with 429 "insufficient_quota", which waiting does not cure.
  if (mentions(both, {"insufficient_quota", "insufficient balance", "insufficient_balance",
                      "credit balance is too low", "billing", "exceeded your current quota"})) {
    return ProviderError::from_cause(cause::kNoCredit, status, message);
  }
  // Has to run before the test for 400: a status of 400 with "prompt is too long" in the message
  // gives kContextTooLong, not kInvalidRequest.
  if (mentions(both, {"context_length_exceeded", "context length", "prompt is too long",
                      "too many tokens", "maximum context", "context window"}) ||
      status == 413) {
    return ProviderError::from_cause(cause::kContextTooLong, status, message);
  }
  // From here on only the code is searched, not the message, since free text may use such words in
  // passing.
  if (status == 401 || status == 403 ||
      mentions(code, {"authentication_error", "invalid_api_key"})) {
    return ProviderError::from_cause(cause::kBadKey, status, message);
  }
  if (status == 402) return ProviderError::from_cause(cause::kNoCredit, status, message);
  if (status == 429 || mentions(code, {"rate_limit"})) {
    return ProviderError::from_cause(cause::kRateLimit, status, message, retry_after);
  }
  // Has to stay above the `status >= 500` test, which would otherwise take 529 as kServer.
  if (status == 529 || mentions(code, {"overloaded"})) {
    return ProviderError::from_cause(cause::kOverloaded, status, message, retry_after);
  }
  if (status == 404 || mentions(code, {"model_not_found", "not_found_error"})) {
    return ProviderError::from_cause(cause::kModelNotFound, status, message);
  }
  // 408 and 409 join the 5xx range so that they count as transient, unlike the other 4xx statuses
  // left at this point.
  if (status == 408 || status == 409 || status >= 500) {
    return ProviderError::from_cause(cause::kServer, status, message, retry_after);
  }
  if (status == 400 || status == 422) {
    return ProviderError::from_cause(cause::kInvalidRequest, status, message);
  }
  return ProviderError::from_cause(cause::kOther, status, message);
}

ProviderError stream_failure(const std::string& code, const std::string& message) {
  // An error event carries no status; its type stands for one.
  int status = 0;
  if (mentions(code, {"overloaded"}))
    status = 529;
  else if (mentions(code, {"rate_limit"}))
    status = 429;
  else if (mentions(code, {"api_error", "server_error", "internal"}))
    status = 500;
  else if (mentions(code, {"authentication", "permission"}))
    status = 401;
  else if (mentions(code, {"invalid_request"}))
    status = 400;
  else if (mentions(code, {"not_found"}))
    status = 404;
  // A code that matched nothing above goes in with status 0, and the message can still name the
  // cause, such as an empty balance.
  ProviderError e = http_failure(status, code, message, std::nullopt);
  if (e.cause() == cause::kOther && status == 0) {
    return ProviderError::from_cause(cause::kOther, 0, message);
  }
  // Built again with status 0, so the status chosen above does not pass for one the server sent.
  return ProviderError::from_cause(e.cause(), 0, message);
}

ProviderError cut_stream(const std::string& what) {
  return ProviderError::from_cause(cause::kCutStream, 0, what);
}

// `code` is written only when a string code is found; otherwise it keeps the caller's value, so
// pass it in empty.
void read_error_object(const json& j, std::string& code, std::string& message) {
  // An object without "error" is taken as the error object itself.
  const json& e = j.contains("error") ? j["error"] : j;
  if (e.is_string()) {
    message = e.get<std::string>();
    return;
  }
  if (!e.is_object()) {
    message = e.dump();
    return;
  }
  // The first key holding a string wins and numbers are passed over: {"code": 429, "status":
  // "RESOURCE_EXHAUSTED"} gives "RESOURCE_EXHAUSTED".
  for (const char* key : {"type", "code", "status"}) {
    if (e.contains(key) && e[key].is_string()) {
      code = e[key].get<std::string>();
      break;
    }
  }
  if (e.contains("message") && e["message"].is_string()) {
    message = e["message"].get<std::string>();
  } else {
    // With no message text, the whole object is shown, so the user still sees what the provider
    // sent.
    message = e.dump();
  }
}

std::optional<std::chrono::milliseconds> parse_retry_after(const std::string& seconds,
                                                           const std::string& millis) {
  // Gives no value for text that does not start with a number, so a date such as "Wed, 21 Oct" is
  // ignored. The finite check is needed because std::stod accepts "inf" and "nan".
  auto number = [](const std::string& s) -> std::optional<double> {
    if (s.empty()) return std::nullopt;
    try {
      std::size_t used = 0;
      double v = std::stod(s, &used);
      if (!std::isfinite(v) || v < 0) return std::nullopt;
      return v;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // Milliseconds win when both are given. "0" counts as a value, so it returns 0 ms and does not
  // fall through to the seconds.
  if (auto ms = number(millis)) return std::chrono::milliseconds(std::llround(*ms));
  // Fractions of a second are kept: "1.5" gives 1500 ms.
  if (auto s = number(seconds)) return std::chrono::milliseconds(std::llround(*s * 1000.0));
  return std::nullopt;
}

}  // namespace detail

}  // namespace zavo::engine
