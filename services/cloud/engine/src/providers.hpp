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

// Request bodies, exposed for the request-shape tests.
json openai_body(const ModelProfile& p, const ChatRequest& req);
json anthropic_body(const ModelProfile& p, const ChatRequest& req);
json ollama_body(const ModelProfile& p, const ChatRequest& req);

// Parses arguments streamed as JSON text; an unreadable text becomes {}.
json parse_arguments(const std::string& text);

// The text field `field` of each object in the array `list` of a model
// listing's JSON; an unreadable body gives an empty list.
std::vector<std::string> names_in_listing(const std::string& body, const char* list,
                                          const char* field);

}  // namespace zavo::engine::detail
