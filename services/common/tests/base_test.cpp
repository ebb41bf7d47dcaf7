#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zavo/encoding.hpp"
#include "zavo/files.hpp"
#include "zavo/paths.hpp"

namespace fs = std::filesystem;

namespace {

// Test vectors of RFC 4648, section 10.
TEST(EncodingTest, Base64MatchesTheStandardVectorsBothWays) {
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
}

TEST(EncodingTest, Base64CarriesEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    auto piece = all.substr(all.size() - length);
    EXPECT_EQ(zavo::encoding::from_base64(zavo::encoding::to_base64(piece)), piece) << length;
  }
}

// Both ends of the worker channel decode by these rules; a body that is not
// exactly Base64 is refused rather than read as some other bytes.
TEST(EncodingTest, Base64RefusesWhatIsNotExactlyBase64) {
  const char* const malformed[] = {"Zm9",       "Zg",       "Zm=9v", "Zm9v=", "Zm9v\nYmFy",
                                   "Zm9v YmFy", "Zm9v*mFy", "Zm-_",  "===="};
  for (const char* text : malformed) {
    EXPECT_FALSE(zavo::encoding::from_base64(text).has_value()) << text;
  }
}

// Test vectors of FIPS 180-2.
TEST(EncodingTest, Sha256InOneGoAndInPiecesAgree) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [data, digest] : vectors) {
    EXPECT_EQ(zavo::encoding::sha256_hex(data), digest);
    zavo::encoding::Sha256 pieces;
    for (char c : data) pieces.update(std::string_view(&c, 1));
    EXPECT_EQ(pieces.finish_hex(), digest);
  }
}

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

// One rule for the worker, the service's own disk and the agent's scope. The
// disk root authorises nothing, even where a caller lists it.
TEST(FolderSetTest, FindsTheDeepestFolderByWholeNames) {
  const zavo::paths::FolderSet set({"/dados/pasta", "/dados/pasta/funda", "/", "/outra"});
  struct Case {
    const char* path;
    std::optional<fs::path> root;
  } cases[] = {
      {"/dados/pasta", fs::path("/dados/pasta")},
      {"/dados/pasta/a.txt", fs::path("/dados/pasta")},
      {"/dados/pasta/funda/b.txt", fs::path("/dados/pasta/funda")},
      {"/dados/pasta-vizinha/a.txt", std::nullopt},
      {"/dados", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"/", std::nullopt},
      {"/outra/x", fs::path("/outra")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set.root_of(c.path), c.root) << c.path;
    EXPECT_EQ(set.contains(c.path), c.root.has_value()) << c.path;
  }
  EXPECT_TRUE(set.is_root("/dados/pasta/funda"));
  EXPECT_FALSE(set.is_root("/dados/pasta/funda/b.txt"));
  EXPECT_FALSE(set.is_root("/"));
}

TEST(FolderSetTest, ConfineResolvesLinksBeforeTheRule) {
  const fs::path dir = fs::temp_directory_path() / ("zavo-confine-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "pasta");
  fs::create_directories(dir / "fora");
  fs::create_directory_symlink(dir / "fora", dir / "pasta" / "atalho");
  const std::vector<std::string> folders{(dir / "pasta").string(), "relativa", "/"};
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / "a.txt").string(), folders),
            fs::canonical(dir / "pasta") / "a.txt");
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / "atalho" / "a.txt").string(), folders),
            std::nullopt);
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / ".." / "fora").string(), folders), std::nullopt);
  EXPECT_EQ(zavo::paths::confine("/etc/passwd", folders), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
