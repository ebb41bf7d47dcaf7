/*
 * Packs small files with Brotli into one blob plus a list of entries, then checks what a lookup
 * finds, unpacks and reports as type. Each test adds its files first, takes the table once, and
 * only then looks paths up. The cases cover the fallback order, a miss without an entry page, and
 * a damaged entry.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/assets.hpp"

namespace zavo {
namespace {

// A small asset table built the way the build tool builds the real one.
class AssetFixture : public ::testing::Test {
 protected:
  void add(const char* path, const std::string& content) {
    // `size` goes into the encoder as the room available and comes back as the bytes written,
    // which is the length kept below.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::string packed(size, '\0');
    ASSERT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    // The entry is recorded before the blob grows, because the blob's current size is this file's
    // offset: 0 for the first file, the first file's packed length for the second.
    entries_.push_back({path, blob_.size(), size, content.size()});
    blob_ += packed.substr(0, size);
  }
  // Call this after the last `add`: the index holds raw pointers into `blob_` and `entries_`, and
  // adding more may move both.
  AssetTable table() {
    index_ = {reinterpret_cast<const unsigned char*>(blob_.data()), entries_.data(),
              entries_.size()};
    return AssetTable(index_);
  }

  std::string blob_;
  std::vector<EmbeddedAssetEntry> entries_;
  EmbeddedAssetIndex index_{};
};

TEST_F(AssetFixture, LookupTriesPathThenHtmlThenIndexThenEntryPage) {
  add("/index.html", "entry");
  add("/about.html", "about page");
  add("/docs/index.html", "docs index");
  add("/assets/app.js", std::string(100000, 'x') + "end");  // large enough to compress well
  const AssetTable assets = table();

  struct Case {
    const char* request;
    const char* key;
  };
  // "/docs" has neither an exact key nor "/docs.html", so its index page answers; "/tarefas/42"
  // matches nothing and gets the entry page.
  for (const Case& c : {Case{"/assets/app.js", "/assets/app.js"}, Case{"/about", "/about.html"},
                        Case{"/docs", "/docs/index.html"}, Case{"/docs/", "/docs/index.html"},
                        Case{"/tarefas/42", "/index.html"}, Case{"/", "/index.html"},
                        Case{"index.html", "/index.html"}}) {
    const auto asset = assets.lookup(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->path, c.key) << c.request;
  }
  const auto script = assets.lookup("/assets/app.js");
  EXPECT_EQ(script->bytes.size(), 100003u);
  EXPECT_EQ(script->bytes.substr(100000), "end");
  EXPECT_EQ(script->mime_type, "text/javascript");
  EXPECT_EQ(assets.lookup("/about")->mime_type, "text/html");
}

TEST_F(AssetFixture, MissWithoutEntryPageIsNotFound) {
  add("/assets/app.css", "body{}");
  const AssetTable assets = table();
  EXPECT_FALSE(assets.lookup("/missing"));
  EXPECT_EQ(assets.lookup("/assets/app.css")->mime_type, "text/css");
}

TEST_F(AssetFixture, TruncatedEntryIsAnErrorNotAShortFile) {
  add("/index.html", std::string(5000, 'a') + "entry page text");
  // Only the packed length is halved. The entry still announces 5015 bytes, so the stream ends
  // before the promised content does.
  entries_.back().compressed_size /= 2;
  const AssetTable assets = table();
  EXPECT_THROW(assets.lookup("/index.html"), std::runtime_error);
}

}  // namespace
}  // namespace zavo
