/*
 * Helpers for building provider requests and collecting their streamed answers. Tool specs,
 * headers and bodies become JSON and an HttpCall on the way out; on the way back, pieces are
 * gathered into a ChatResult and passed to the stream handler.
 */
#include "http_stream.hpp"
#include "providers.hpp"

namespace zavo::engine::detail {

json function_tools(const std::vector<ToolSpec>& tools) {
  json out = json::array();
  for (const auto& t : tools) {
    out.push_back(
        {{"type", "function"},
         {"function",
          {{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}}}});
  }
  return out;
}

std::vector<std::string> headers_with_key(std::vector<std::string> fixed,
                                          const std::string& key_prefix, const std::string& key) {
  // Without a key no header is added, rather than one with an empty value.
  if (!key.empty()) fixed.push_back(key_prefix + key);
  return fixed;
}

HttpCall streaming_post(std::string url, std::vector<std::string> headers, const json& body) {
  HttpCall call;
  call.url = std::move(url);
  call.headers = std::move(headers);
  call.body = body.dump();
  return call;
}

void add_text(ChatResult& result, const StreamHandler& on, const std::string& piece) {
  // Empty pieces do not reach the handler.
  if (piece.empty()) return;
  result.text += piece;
  if (on.on_text) on.on_text(piece);
}

void add_thinking(ChatResult& result, const StreamHandler& on, const std::string& piece) {
  if (piece.empty()) return;
  result.thinking += piece;
  if (on.on_thinking) on.on_thinking(piece);
}

std::vector<json> own_blocks(const Message& m, const std::string& wire_format) {
  std::vector<json> out;
  for (const auto& b : m.kept_blocks) {
    // Blocks kept from another wire format are skipped, and the order is preserved.
    if (b.wire_format == wire_format) out.push_back(b.block);
  }
  return out;
}

}  // namespace zavo::engine::detail
