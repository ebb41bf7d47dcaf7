/*
 * Finds the embedded file for a request path and decompresses it. AssetTable::lookup turns the
 * path into candidate keys, tries them in order through find and hands the first hit to load,
 * which decodes it from the blob and labels it through mime_type_for. Nothing is cached, so each
 * hit is decoded afresh.
 */
#include "lib/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace zavo {

namespace {

std::string normalise_key(std::string_view path) {
  std::string key(path);
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const EmbeddedAssetEntry* AssetTable::find(std::string_view key) const {
  for (std::size_t i = 0; i < index_.count; ++i) {
    if (key == index_.entries[i].path) return &index_.entries[i];
  }
  return nullptr;
}

Asset AssetTable::load(const EmbeddedAssetEntry& entry) const {
  std::string bytes(entry.size, '\0');
  // Goes in as the buffer's capacity and comes out as the bytes written, so a decode that ends
  // short is caught as well as a failed one.
  std::size_t decoded = entry.size;
  const auto result = BrotliDecoderDecompress(entry.compressed_size, index_.blob + entry.offset,
                                              &decoded, reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    throw std::runtime_error(std::string("corrupt embedded asset ") + entry.path);
  }
  return Asset{entry.path, mime_type_for(entry.path), std::move(bytes)};
}

std::optional<Asset> AssetTable::lookup(std::string_view path) const {
  // "/docs/" becomes "/docs" and tries "/docs", "/docs.html", "/docs/index.html" and then
  // "/index.html"; the root "/" keeps its slash.
  std::string key = normalise_key(path);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html",
                                                 "/index.html"};
  for (const auto& candidate : candidates) {
    if (const auto* entry = find(candidate)) return load(*entry);
  }
  return std::nullopt;
}

std::string mime_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".ttf", "font/ttf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},
  };
  // The comparison is case-sensitive: "/logo.PNG" matches no suffix and gets
  // application/octet-stream.
  for (const auto& [suffix, type] : types) {
    if (ends_with(path, suffix)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace zavo
