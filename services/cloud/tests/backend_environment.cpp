#include <gtest/gtest.h>

#include <cstdlib>

#include "support.hpp"

namespace zavo::cloud::test {
namespace {

// Entries registered for PostgreSQL skip, rather than fail, where no test
// cluster was started.
class PostgresAvailable : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* url = std::getenv("ZAVO_TEST_DATABASE");
    if (testing_postgres() && (url == nullptr || *url == '\0')) {
      GTEST_SKIP() << "ZAVO_TEST_DATABASE não definido: sem cluster PostgreSQL de teste";
    }
  }
};
const auto* const kPostgresAvailable =
    ::testing::AddGlobalTestEnvironment(new PostgresAvailable);  // NOLINT(cert-err58-cpp)

}  // namespace
}  // namespace zavo::cloud::test
