// What a provider's failure means: its HTTP status, its error body or
// stream event, read into one of the causes the user can act on.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "zavo/engine/provider.hpp"

namespace zavo::engine::detail {

// A non-2xx answer: `message` is the provider's own text, `code` its error
// type or code when the body names one ("overloaded_error",
// "insufficient_quota", "context_length_exceeded"...).
ProviderError http_failure(int status, const std::string& code, const std::string& message,
                           std::optional<std::chrono::milliseconds> retry_after);

// An error the provider sent inside a stream that had begun with 200.
ProviderError stream_failure(const std::string& code, const std::string& message);

// A stream that ended before its terminator, or a tool call whose arguments
// did not arrive whole.
ProviderError cut_stream(const std::string& what);

// The `type`/`code` and `message` of an error object as the wire formats
// send it: {"error": {"type"|"code", "message"}} or {"error": "text"}.
void read_error_object(const json& j, std::string& code, std::string& message);

// `retry-after` (seconds or an HTTP date is not used) and `retry-after-ms`.
std::optional<std::chrono::milliseconds> parse_retry_after(const std::string& seconds,
                                                           const std::string& millis);

}  // namespace zavo::engine::detail
