/*
 * Checks which paths a ScopeGuard resolves and which it answers with nullopt, for slash roots, a
 * Windows root, and a folder granted after construction. Each test builds its own guard, so a
 * grant in one cannot reach another.
 */
#include <gtest/gtest.h>

#include "zavo/engine/scope.hpp"

namespace zavo::engine {
namespace {

TEST(ScopeGuard, ConfinesPathsToTheAllowedFolders) {
  ScopeGuard g("/dados/pasta", {"/outra/extra"});
  struct Case {
    std::string raw;
    std::optional<std::string> want;
  };
  // Relative paths are expected under the first folder. "sub/../../fora" climbs one level more
  // than it descends, and "/dados/pasta-vizinha/a" shares the root's characters but is a sibling
  // folder. The explicit length 3 keeps the NUL inside the string.
  for (const Case& c : std::vector<Case>{
           {"a.txt", "/dados/pasta/a.txt"},
           {"./sub/../b.txt", "/dados/pasta/b.txt"},
           {".", "/dados/pasta"},
           {"/dados/pasta/x/y", "/dados/pasta/x/y"},
           {"/outra/extra/z", "/outra/extra/z"},
           {"../fora.txt", std::nullopt},
           {"sub/../../fora", std::nullopt},
           {"/dados/pasta-vizinha/a", std::nullopt},
           {"/etc/passwd", std::nullopt},
           {"..\\..\\etc", std::nullopt},
           {std::string("a\0b", 3), std::nullopt},
       }) {
    EXPECT_EQ(g.resolve(c.raw), c.want) << c.raw;
  }
  EXPECT_EQ(g.relative("/dados/pasta/sub/a.txt"), "sub/a.txt");
}

TEST(ScopeGuard, WindowsRootsKeepTheirSeparatorAndDrive) {
  ScopeGuard g("C:\\Users\\ana\\docs", {});
  EXPECT_EQ(g.resolve("rel\\a.txt"), "C:\\Users\\ana\\docs\\rel\\a.txt");
  EXPECT_EQ(g.resolve("sub/b.txt"), "C:\\Users\\ana\\docs\\sub\\b.txt");
  EXPECT_EQ(g.resolve("C:\\Users\\ana\\outra"), std::nullopt);
  EXPECT_EQ(g.resolve("..\\..\\x"), std::nullopt);
}

TEST(ScopeGuard, AGrantedFolderBecomesReachable) {
  ScopeGuard g("/dados/pasta", {});
  // Refused before the grant, so the later success can only come from allow().
  EXPECT_EQ(g.resolve("/dados/mais/a"), std::nullopt);
  g.allow("/dados/mais");
  EXPECT_EQ(g.resolve("/dados/mais/a"), "/dados/mais/a");
  g.allow("relativa");  // ignored: only absolute folders are granted
  EXPECT_EQ(g.resolve("/relativa/a"), std::nullopt);
}

}  // namespace
}  // namespace zavo::engine
