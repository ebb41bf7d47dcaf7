#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zavo/encoding.hpp"
#include "zavo/files.hpp"
#include "zavo/paths.hpp"

namespace fs = std::filesystem;

namespace {

// Both ends of the worker channel encode and decode by these rules: the
// padded standard form (vectors of RFC 4648, section 10), and a body that is
// not exactly that is refused rather than read as some other bytes.
TEST(EncodingTest, Base64IsExactlyThePaddedStandardForm) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(zavo::encoding::to_base64(plain), encoded);
    EXPECT_EQ(zavo::encoding::from_base64(encoded), plain) << encoded;
  }
  const char* const malformed[] = {"Zm9",       "Zg",       "Zm=9v", "Zm9v=", "Zm9v\nYmFy",
                                   "Zm9v YmFy", "Zm9v*mFy", "Zm-_",  "===="};
  for (const char* text : malformed) {
    EXPECT_FALSE(zavo::encoding::from_base64(text).has_value()) << text;
  }
}

// Descriptor-relative writes and permission bits are POSIX notions; Windows
// has neither open folders as descriptors nor a umask.
#ifndef _WIN32
class WriteAtomicAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zavo-base-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    ::close(fd_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  int fd_ = -1;
};

// The mode asked for is the mode the file gets, whatever the umask: a user
// file keeps the bits it had.
TEST_F(WriteAtomicAtTest, GivesTheModeAskedForWhateverTheUmask) {
  const mode_t old_mask = ::umask(077);
  for (mode_t mode : {0600, 0644, 0664, 0755}) {
    zavo::files::write_atomic_at(fd_, "alvo.txt", "novo", static_cast<fs::perms>(mode));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "alvo.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  ::umask(old_mask);
  EXPECT_EQ(zavo::files::read_file(dir_ / "alvo.txt"), "novo");
}
#endif

// A folder of its own under the temporary folder, named after the running
// test (the process id alone is not portable).
fs::path fresh_dir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = fs::temp_directory_path() / ("zavo-" + tag + "-" + info->name() + "-" +
                                                std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return fs::canonical(dir);
}

// A malformed folder in the list authorises nothing, and takes nothing from
// the others.
TEST(ConfineTest, ResolvesLinksAndSkipsMalformedFolders) {
  const fs::path dir = fresh_dir("confine");
  fs::create_directories(dir / "pasta");
  fs::create_directories(dir / "fora");
  const std::vector<std::string> folders{(dir / "pasta").string(), "relativa", ""};
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / "a.txt").string(), folders),
            dir / "pasta" / "a.txt");
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / ".." / "fora").string(), folders), std::nullopt);
  EXPECT_EQ(zavo::paths::confine((dir / "fora" / "a.txt").string(), folders), std::nullopt);
  EXPECT_EQ(zavo::paths::confine((dir / "pasta2" / "a.txt").string(), folders), std::nullopt);
  // Making links may need a privilege on Windows; where it is refused there
  // is no link to follow out of the folder either.
  std::error_code no_links;
  fs::create_directory_symlink(dir / "fora", dir / "pasta" / "atalho", no_links);
  if (!no_links) {
    EXPECT_EQ(zavo::paths::confine((dir / "pasta" / "atalho" / "a.txt").string(), folders),
              std::nullopt);
  }
  fs::remove_all(dir);
}

// The answer must not depend on which names exist: a missing name before
// `..` does not hide the link after it, and a dangling link (last or in the
// middle) counts for where it points, since creating the path writes there.
TEST(ConfineTest, LinksCountForTheirTargetsWhateverExists) {
  const fs::path dir = fresh_dir("confine-links");
  fs::create_directories(dir / "pasta" / "sub");
  fs::create_directories(dir / "secret");
  std::ofstream(dir / "secret" / "key.txt") << "chave";
  std::error_code no_links;
  fs::create_symlink("../secret/key.txt", dir / "pasta" / "keylink", no_links);
  if (no_links) GTEST_SKIP() << "links cannot be made here: " << no_links.message();
  fs::create_symlink("../secret/created.txt", dir / "pasta" / "dangle");
  fs::create_symlink("sub/novo.txt", dir / "pasta" / "novo");          // dangling, inside
  fs::create_directory_symlink("../secret", dir / "pasta" / "saida");  // a folder outside
  fs::create_symlink("laco2", dir / "pasta" / "laco1");
  fs::create_symlink("laco1", dir / "pasta" / "laco2");
  const std::vector<std::string> folders{(dir / "pasta").string()};
  const fs::path inside = dir / "pasta";
  struct Case {
    std::string rest;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"x/../keylink", std::nullopt},
      {"x/y/../../keylink", std::nullopt},
      {"keylink", std::nullopt},
      {"dangle", std::nullopt},
      {"dangle/a.txt", std::nullopt},
      {"x/../dangle", std::nullopt},
      {"saida/novo.txt", std::nullopt},
      {"laco1", std::nullopt},
      {"x/../a.txt", inside / "a.txt"},
      {"saida/../pasta/a.txt", inside / "a.txt"},  // `..` of the link's target, not of "saida"
      {"sub/../x/b.txt", inside / "x" / "b.txt"},
      {"novo", inside / "sub" / "novo.txt"},
      {"x/../novo", inside / "sub" / "novo.txt"},
      {"./sub/./c.txt", inside / "sub" / "c.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zavo::paths::confine((inside / c.rest).string(), folders), c.expected) << c.rest;
  }
  EXPECT_THROW(zavo::paths::canonical_form((inside / "laco1").string()), zavo::paths::InvalidPath);
  EXPECT_EQ(zavo::paths::canonical_form((inside / "x" / ".." / "keylink").string()),
            dir / "secret" / "key.txt");
  EXPECT_FALSE(fs::exists(dir / "secret" / "created.txt"));
  fs::remove_all(dir);
}

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The deepest authorised folder holding a path is its root, whole names are
// compared, and a folder written with a trailing separator or (on Windows)
// in another case is the same folder.
TEST(FolderSetTest, DeepestFolderHoldingAPathIsItsRoot) {
  const fs::path base = fs::temp_directory_path().lexically_normal() / "zavo-conjunto";
  const auto at = [&](const std::string& rest) {
    return zavo::paths::parse((base / rest).string());
  };
  const fs::path docs = at("Docs");
  const fs::path deep = at("Docs/sub/fundo");
  const fs::path other = zavo::paths::parse((base / "Outra").string() + "/");
  const zavo::paths::FolderSet set({docs, deep, other, fs::path()});
  EXPECT_EQ(set.folders().size(), 3u);

  struct Case {
    fs::path path;
    std::optional<fs::path> root;
    bool is_root;
  };
  const Case cases[] = {
      {docs, docs, true},
      {at("Docs/a.txt"), docs, false},
      {at("Docs/sub"), docs, false},
      {deep, deep, true},
      {at("Docs/sub/fundo/b.txt"), deep, false},
      {at("Docs2/a.txt"), std::nullopt, false},
      {at("Doc"), std::nullopt, false},
      {base, std::nullopt, false},
      {at("Outra"), other, true},
      {at("Outra/c.txt"), other, false},
      {zavo::paths::parse(upper(docs.string())),
       kNamesIgnoreCase ? std::optional(docs) : std::nullopt, kNamesIgnoreCase},
      {zavo::paths::parse(upper(at("Docs/a.txt").string())),
       kNamesIgnoreCase ? std::optional(docs) : std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set.root_of(c.path), c.root) << c.path;
    EXPECT_EQ(set.contains(c.path), c.root.has_value()) << c.path;
    EXPECT_EQ(set.is_root(c.path), c.is_root) << c.path;
  }
}

// What arrives from outside is read as one absolute path or refused before
// any look at the disk.
TEST(PathRulesTest, ParsesAbsolutePathsAndRefusesTheRest) {
  const fs::path base = fs::temp_directory_path().lexically_normal() / "zavo-regras";
  const std::string text = base.string();
  std::string long_path = text;
  while (long_path.size() <= 4096) long_path += "/nome-curto";
  struct Case {
    std::string raw;
    std::optional<fs::path> parsed;
  };
  const Case cases[] = {
      {text + "/a/./b/../c.txt", base / "a" / "c.txt"},
      {text + "\\a\\c.txt", base / "a" / "c.txt"},
      {text + "/" + std::string(255, 'n'), base / std::string(255, 'n')},
      {text + "/" + std::string(256, 'n'), std::nullopt},
      {long_path, std::nullopt},
      {text + std::string("/a\0b", 4), std::nullopt},
      {"relativa/a.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.parsed) {
      EXPECT_EQ(zavo::paths::parse(c.raw), c.parsed->lexically_normal()) << c.raw;
    } else {
      EXPECT_THROW(zavo::paths::parse(c.raw), zavo::paths::InvalidPath) << c.raw.substr(0, 80);
    }
  }
  EXPECT_TRUE(zavo::paths::is_within(base / "a" / "b", base));
  EXPECT_TRUE(zavo::paths::is_within(base, base));
  EXPECT_FALSE(zavo::paths::is_within(base, base / "a"));
  EXPECT_FALSE(zavo::paths::is_within(fs::path(text + "2") / "a", base));
  EXPECT_TRUE(zavo::paths::is_disk_root(base.root_path()));
  EXPECT_FALSE(zavo::paths::is_disk_root(base));
}

}  // namespace
