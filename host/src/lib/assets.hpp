#pragma once
// The interface's files compiled into the program, keyed by absolute path and
// stored Brotli-compressed; decompressed when served.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zavo {

struct EmbeddedAssetEntry {
  const char* path;
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
};

struct EmbeddedAssetIndex {
  const unsigned char* blob;
  const EmbeddedAssetEntry* entries;
  std::size_t count;
};

// Generated at build time from the interface's build output.
const EmbeddedAssetIndex& embedded_asset_index();

struct Asset {
  std::string path;  // the key that matched
  std::string mime_type;
  std::string bytes;  // decompressed
};

class AssetTable {
 public:
  explicit AssetTable(const EmbeddedAssetIndex& index) : index_(index) {}

  // Tries the path, path + ".html", path + "/index.html", then "index.html";
  // so every unknown route inside the app falls back to the entry page.
  std::optional<Asset> lookup(std::string_view path) const;

  std::size_t size() const { return index_.count; }

 private:
  const EmbeddedAssetEntry* find(std::string_view key) const;
  Asset load(const EmbeddedAssetEntry& entry) const;

  const EmbeddedAssetIndex& index_;
};

std::string mime_type_for(std::string_view path);

}  // namespace zavo
