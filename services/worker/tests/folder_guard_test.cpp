// The folder guard on any system: what lies inside the authorised folders,
// which folder is a path's root, and how refusals are answered.
#include "folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "zavo/http.hpp"

namespace zavo::worker {
namespace {

namespace fs = std::filesystem;

// UTF-8 text of a path, as it arrives in JSON.
std::string utf8(const fs::path& path) {
  // Copying through iterators yields a plain std::string even where u8string() returns a string of
  // char8_t, as it does from C++20 on.
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

class FolderGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name plus a random number keeps two runs, or two tests running at once, from
    // sharing a folder.
    const auto dir = fs::temp_directory_path() / ("zavo-guarda-" + std::string(info->name()) + "-" +
                                                  std::to_string(std::random_device{}()));
    fs::create_directories(dir / "Docs" / "sub" / "fundo");
    fs::create_directories(dir / "Docs2");
    fs::create_directories(dir / "Outra");
    std::ofstream(dir / "Docs" / "a.txt") << "a";
    // canonical fails on a missing path, so this comes after the folders are made. It also follows
    // links in the temp path itself, so the paths built by at() hold none.
    root_ = fs::canonical(dir);
  }
  void TearDown() override {
    // With an error_code, remove_all does not throw, so a failed cleanup cannot fail a test that
    // has passed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string at(const std::string& rest) const { return utf8(root_ / fs::path(rest)); }
  fs::path root_;
};

// The status a resolution answers with: 200 for a path it lets through.
int status_of(const FolderGuard& guard, const std::string& raw, bool existing) {
  // Only HttpError becomes a status. Another exception escapes to the test and fails it rather
  // than passing for a refusal.
  try {
    existing ? guard.resolve_existing(raw) : guard.resolve(raw);
    return 200;
  } catch (const http::HttpError& e) {
    return e.status();
  }
}

TEST_F(FolderGuardTest, LetsThroughOnlyPathsInsideTheAuthorisedFolders) {
  FolderGuard guard;
  EXPECT_EQ(status_of(guard, at("Docs/a.txt"), false), 403);  // nothing before the list
  // Relative, empty and filesystem-root entries are dropped. The entries kept stay spelled as
  // given, so the trailing slash of Outra is still there in folders().
  guard.set_folders({at("Docs"), at("Outra") + "/", "relativa", "", utf8(root_.root_path())});
  EXPECT_EQ(guard.folders(), (std::vector<std::string>{at("Docs"), at("Outra") + "/"}));

  struct Case {
    std::string raw;
    bool existing;
    int status;
  };
  // Docs2 begins with the letters of Docs, so a plain text-prefix comparison would let it through.
  // A missing file inside a folder gives 404 only when it has to exist; paths outside give 403.
  // The NUL is added as a one-character string because a literal would end there.
  const Case cases[] = {
      {at("Docs/a.txt"), true, 200},
      {at("Docs/novo.txt"), false, 200},
      {at("Docs/novo.txt"), true, 404},
      {at("Docs"), true, 200},
      {at("Docs/sub/../a.txt"), true, 200},
      {at("Docs/../Docs2/a.txt"), false, 403},
      {at("Docs2/a.txt"), false, 403},
      {at("Outra/c.txt"), false, 200},
      {utf8(root_), false, 403},
      {"Docs/a.txt", false, 403},
      {"", false, 403},
      {at("Docs/a") + std::string(1, '\0') + ".txt", false, 403},
      {at("Docs/") + std::string(300, 'n'), false, 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_of(guard, c.raw, c.existing), c.status) << c.raw.substr(0, 120);
  }
}

// Links inside an authorised folder that lead out of it are refused wherever
// they stand, whether or not the names around them exist.
TEST_F(FolderGuardTest, LinksLeadingOutAreRefusedWhateverExists) {
  std::error_code no_links;
  // A relative target counts from the folder holding the link, so from Docs this one leads to
  // root_/Outra/key.txt.
  fs::create_symlink("../Outra/key.txt", root_ / "Docs" / "keylink", no_links);
  if (no_links) GTEST_SKIP() << "links cannot be made here: " << no_links.message();
  std::ofstream(root_ / "Outra" / "key.txt") << "chave";
  // The target is never created: opening this link for writing would make a new file in Outra, so
  // a missing target must not count as harmless.
  fs::create_symlink("../Outra/created.txt", root_ / "Docs" / "dangle");
  FolderGuard guard;
  guard.set_folders({at("Docs")});
  for (const char* rest : {"Docs/x/../keylink", "Docs/keylink", "Docs/dangle", "Docs/dangle/a.txt",
                           "Docs/x/../dangle"}) {
    EXPECT_EQ(status_of(guard, at(rest), false), 403) << rest;
  }
  // x is missing here too, yet the path passes, which shows that the refusals above come from the
  // links and not from x.
  EXPECT_EQ(status_of(guard, at("Docs/x/../a.txt"), true), 200);
}

TEST_F(FolderGuardTest, TheDeepestFolderIsTheRootAndOnlyFoldersThemselvesAreRoots) {
  FolderGuard guard;
  guard.set_folders({at("Docs"), at("Docs/sub/fundo"), at("Outra") + "/"});
  const fs::path docs = guard.resolve(at("Docs"));
  const fs::path deep = guard.resolve(at("Docs/sub/fundo"));
  const fs::path other = guard.resolve(at("Outra"));

  struct Case {
    std::string raw;
    fs::path root;
    bool is_root;
  };
  const Case cases[] = {
      {at("Docs"), docs, true},
      {at("Docs/a.txt"), docs, false},
      {at("Docs/sub"), docs, false},
      {at("Docs/sub/fundo"), deep, true},
      {at("Docs/sub/fundo/b.txt"), deep, false},
      {at("Outra"), other, true},
      {at("Outra/"), other, true},
      {at("Outra/c.txt"), other, false},
  };
  for (const auto& c : cases) {
    const auto path = guard.resolve(c.raw);
    const auto root = guard.root_of(path);
    ASSERT_TRUE(root.has_value()) << c.raw;
    // equivalent compares the folders on disk rather than their spelling, so a trailing slash
    // makes no difference.
    EXPECT_TRUE(fs::equivalent(*root, c.root)) << c.raw;
    EXPECT_EQ(guard.is_folder_root(path), c.is_root) << c.raw;
  }
  EXPECT_FALSE(guard.root_of(root_ / "Docs2").has_value());
  EXPECT_FALSE(guard.is_folder_root(root_));
}

}  // namespace
}  // namespace zavo::worker
