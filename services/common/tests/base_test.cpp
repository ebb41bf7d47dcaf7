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

// A malformed folder in the list authorises nothing, and takes nothing from
// the others.
TEST(ConfineTest, ResolvesLinksAndSkipsMalformedFolders) {
  const fs::path dir = fs::temp_directory_path() / ("zavo-confine-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "pasta");
  fs::create_directories(dir / "fora");
  fs::create_directory_symlink(dir / "fora", dir / "pasta" / "atalho");
  const std::vector<std::string> folders{(dir / "pasta").string(), "relativa", ""};
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / "a.txt").string(), folders),
            fs::canonical(dir / "pasta") / "a.txt");
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / "atalho" / "a.txt").string(), folders),
            std::nullopt);
  EXPECT_EQ(zavo::paths::confine((dir / "pasta" / ".." / "fora").string(), folders), std::nullopt);
  EXPECT_EQ(zavo::paths::confine("/etc/passwd", folders), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
