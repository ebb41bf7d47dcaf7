/*
 * Checks that a folder lister which remembers file sizes still answers what is on disk. Tests
 * usually list a folder once to fill the memory, change something, list again, and compare the
 * result with that of a new lister that remembers nothing. The report filled by list() tells how
 * many sizes were asked from the system, which shows whether the memory was used. The two numbers
 * in Options are the fewest files that make a folder worth remembering and the most folders kept.
 * Events for changes come from inotify, so the tests need Linux.
 */
#include "folder_lister.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

namespace zavo::worker::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test a folder "pasta" with four files of four bytes and one empty subfolder. It sits
// one level below root_, so tests can place files and folders next to it that are outside the
// listed folder.
class FolderListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zavo-lister-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so leftovers of an earlier run under the same name are
    // cleared first.
    fs::remove_all(root_);
    folder_ = root_ / "pasta";
    fs::create_directories(folder_);
    for (const auto* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write(folder_ / name, "1234");
    fs::create_directory(folder_ / "sub");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& file, const std::string& data,
                    std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(file, std::ios::binary | mode) << data;
  }

  // What a lister that remembers nothing answers: the truth on disk.
  static std::string fresh(const fs::path& dir) {
    // With a threshold of a million files no folder here qualifies for memory, so sizes come from
    // disk.
    FolderLister lister(FolderLister::Options{1000000, 1});
    return lister.list(dir);
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(FolderListerTest, RemembersSizesUntilAFileChanges) {
  FolderLister lister(FolderLister::Options{1, 4});
  FolderLister::Report report;
  auto first = lister.list(folder_, &report);
  EXPECT_TRUE(report.remembered);
  EXPECT_EQ(report.sizes_asked, 4u);  // four files; the folder needs no stat
  auto entries = json::parse(first)["entries"];
  ASSERT_EQ(entries.size(), 5u);
  // Folders come before files, so sub is entry 0, a.txt entry 1 and b.txt entry 2.
  EXPECT_EQ(entries[0]["name"], "sub");
  EXPECT_EQ(entries[1]["size"], 4);

  EXPECT_EQ(lister.list(folder_, &report), first);
  EXPECT_EQ(report.sizes_asked, 0u);

  write(folder_ / "b.txt", "mais", std::ios::app);
  auto after = lister.list(folder_, &report);
  EXPECT_EQ(report.sizes_asked, 1u);  // only the written file is asked again
  EXPECT_EQ(after, fresh(folder_));
  // Four bytes from SetUp plus the four of "mais" make 8.
  EXPECT_EQ(json::parse(after)["entries"][2]["size"], 8);
}

TEST_F(FolderListerTest, EveryKindOfChangeShowsInTheNextListing) {
  // The changes run in this order on one folder that is not reset, so later ones build on earlier
  // ones. a.txt grows to 7 bytes, is cut to 1 and then becomes a folder; c.txt must be deleted
  // before another file is moved in under its name; d.txt is already z.txt when the last change
  // writes through its second name, taking it from 4 to 11 bytes.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes = {
      {"append", [](const fs::path& f) { write(f / "a.txt", "xyz", std::ios::app); }},
      {"truncate", [](const fs::path& f) { fs::resize_file(f / "a.txt", 1); }},
      {"replace by rename",
       [](const fs::path& f) {
         write(f / ".tmp", "conteúdo novo e maior");
         fs::rename(f / ".tmp", f / "b.txt");
       }},
      {"delete", [](const fs::path& f) { fs::remove(f / "c.txt"); }},
      {"create", [](const fs::path& f) { write(f / "e.txt", "novo"); }},
      {"rename", [](const fs::path& f) { fs::rename(f / "d.txt", f / "z.txt"); }},
      {"file becomes folder",
       [](const fs::path& f) {
         fs::remove(f / "a.txt");
         fs::create_directory(f / "a.txt");
       }},
      {"moved in from elsewhere",
       [](const fs::path& f) {
         write(f.parent_path() / "fora.txt", "vindo de fora");
         fs::rename(f.parent_path() / "fora.txt", f / "c.txt");
       }},
      {"written through a second name",
       [](const fs::path& f) {
         write(f.parent_path() / "outro-nome.txt", "1234567", std::ios::app);
       }},
  };
  // A file with two names is never remembered: a write through the other
  // name raises no event in this folder.
  fs::create_hard_link(folder_ / "d.txt", root_ / "outro-nome.txt");
  for (const auto& [label, change] : changes) {
    // A new lister for each change, filled by one listing beforehand, so that the second listing
    // has remembered sizes that could be out of date.
    FolderLister lister(FolderLister::Options{1, 4});
    lister.list(folder_);
    change(folder_);
    EXPECT_EQ(lister.list(folder_), fresh(folder_)) << label;
  }
}

TEST_F(FolderListerTest, AFolderReplacedAtTheSamePathIsListedAfresh) {
  FolderLister lister(FolderLister::Options{1, 4});
  lister.list(folder_);
  // The path stays the same while the folder behind it changes, twice: first to a new folder, then
  // back to the original one. Memory tied to the path alone would answer with sizes from the wrong
  // folder.
  fs::rename(folder_, root_ / "antiga");
  fs::create_directory(folder_);
  write(folder_ / "a.txt", "outro tamanho");
  EXPECT_EQ(lister.list(folder_), fresh(folder_));
  fs::remove_all(folder_);
  fs::rename(root_ / "antiga", folder_);
  write(folder_ / "a.txt", "x");
  EXPECT_EQ(lister.list(folder_), fresh(folder_));
}

TEST_F(FolderListerTest, KeepsABoundedNumberOfFoldersAndSmallOnesNotAtAll) {
  FolderLister lister(FolderLister::Options{4, 2});
  FolderLister::Report report;
  lister.list(folder_ / "sub", &report);  // no files: not worth remembering
  EXPECT_FALSE(report.remembered);
  for (const auto* name : {"p1", "p2", "p3"}) {
    auto dir = root_ / name;
    fs::create_directory(dir);
    // Five files reach the threshold of four, so each of these folders is remembered; the third
    // pushes the count past the limit of two.
    for (int i = 0; i < 5; ++i) write(dir / ("f" + std::to_string(i)), name);
    lister.list(dir, &report);
    EXPECT_TRUE(report.remembered) << name;
  }
  EXPECT_EQ(lister.remembered_folders(), 2u);
  lister.list(root_ / "p3", &report);  // the most recent one stayed
  EXPECT_EQ(report.sizes_asked, 0u);
}

TEST_F(FolderListerTest, LostEventsForgetEverything) {
  FolderLister lister(FolderLister::Options{1, 4});
  lister.list(folder_);
  ASSERT_EQ(lister.remembered_folders(), 1u);
  // Alternating writes are not merged: more than the event queue holds.
  std::size_t queue = 16384;
  // If the file cannot be opened, the extraction leaves queue at 16384.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  int a = ::open((folder_ / "a.txt").c_str(), O_WRONLY | O_APPEND);
  int b = ::open((folder_ / "b.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Two writes a round give more events than the queue holds: with 16384 there are 8201 rounds, so
  // 16402 writes.
  for (std::size_t i = 0; i <= queue / 2 + 8; ++i) {
    ASSERT_EQ(::write(a, "a", 1), 1);
    ASSERT_EQ(::write(b, "b", 1), 1);
  }
  ::close(a);
  ::close(b);
  FolderLister::Report report;
  EXPECT_EQ(lister.list(folder_, &report), fresh(folder_));
  // c.txt and d.txt did not change but are asked as well, because after an overflow nobody can
  // tell which events were lost.
  EXPECT_EQ(report.sizes_asked, 4u);
}

}  // namespace
}  // namespace zavo::worker::testing
