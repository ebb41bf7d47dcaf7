// The three wire formats. Each converts the neutral request to its own JSON,
// parses its own stream, and shares the HTTP layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zavo/engine/provider.hpp"

namespace zavo::engine::detail {

std::unique_ptr<Provider> make_openai(const ModelProfile& p, CallLimits limits);
std::unique_ptr<Provider> make_anthropic(const ModelProfile& p, CallLimits limits);
std::unique_ptr<Provider> make_ollama(const ModelProfile& p, CallLimits limits);

// Tries a call again after a transient failure, as `policy` says.
std::unique_ptr<Provider> with_retries(std::unique_ptr<Provider> client, const RetryPolicy& policy);

// Request bodies, exposed for the request-shape tests.
json openai_body(const ModelProfile& p, const ChatRequest& req);
json anthropic_body(const ModelProfile& p, const ChatRequest& req);
json ollama_body(const ModelProfile& p, const ChatRequest& req);

// Parses arguments streamed as JSON text; an empty text or JSON that is no
// object is {}. Text that is not whole JSON throws a cut-stream
// ProviderError: a call the model did not finish must never run.
json parse_arguments(const std::string& text);

// The text field `field` of each object in the array `list` of a model
// listing's JSON; an unreadable body gives an empty list.
std::vector<std::string> names_in_listing(const std::string& body, const char* list,
                                          const char* field);

}  // namespace zavo::engine::detail

namespace zavo::engine::detail {

// What the wire formats share.

// The tool list of the formats that describe tools as `"type":"function"`
// (openai-compatible and ollama).
json function_tools(const std::vector<ToolSpec>& tools);

// `fixed` headers, and `key_prefix` + the key when the profile has one
// ("Authorization: Bearer ", "x-api-key: ").
std::vector<std::string> headers_with_key(std::vector<std::string> fixed,
                                          const std::string& key_prefix, const std::string& key);

// A streamed POST of `body` as JSON.
struct HttpCall;
HttpCall streaming_post(std::string url, std::vector<std::string> headers, const json& body);

// A piece of the streamed answer: kept in the result and passed on.
void add_text(ChatResult& result, const StreamHandler& on, const std::string& piece);
void add_thinking(ChatResult& result, const StreamHandler& on, const std::string& piece);

// The blocks of `m` that `wire_format` sent and must get back unchanged.
std::vector<json> own_blocks(const Message& m, const std::string& wire_format);

}  // namespace zavo::engine::detail
