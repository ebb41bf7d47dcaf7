#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zavo::cloud {

// Builds a ZIP archive in memory (DEFLATE), its names in UTF-8.
class ZipWriter {
 public:
  void add(std::string name, std::string content);
  // The whole archive; throws std::runtime_error when libzip fails.
  [[nodiscard]] std::string finish() const;

 private:
  std::vector<std::pair<std::string, std::string>> files_;
};

}  // namespace zavo::cloud
