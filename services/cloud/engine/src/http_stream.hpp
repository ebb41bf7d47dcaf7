// HTTP(S) calls to model providers over libcurl, with the body handed over
// line by line as it arrives (server-sent events, JSON lines).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zavo/engine/provider.hpp"

namespace zavo::engine::detail {

struct HttpCall {
  std::string method = "POST";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

// Runs the call. A 2xx body goes to `on_line` one line at a time (without the
// line break) when given, else it is returned whole. Throws ProviderError:
// `connection` for an unreachable host or a time-out, `cancelled` when
// `cancel` was set, the status's kind for a non-2xx answer (with the
// provider's own message when it sent one).
std::string http_call(const HttpCall& call, const std::function<void(std::string_view)>& on_line,
                      const CancelCheck& cancel, const CallLimits& limits);

// "https://host/v1/chat/completions" -> "https://host/v1/models" and similar.
std::string replace_path_tail(const std::string& url, std::string_view tail,
                              std::string_view replacement);
std::string trim_slash(std::string url);

}  // namespace zavo::engine::detail
