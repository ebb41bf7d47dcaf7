#pragma once

#include <optional>
#include <string>

#include "config.hpp"
#include "db/database.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

// An account's vision routing as stored; empty local fields mean the
// service's defaults.
struct VisionChoice {
  std::string mode = "local";  // local, ask or cloud
  std::optional<std::string> cloud_profile_id;
  std::optional<std::string> local_model;
  std::optional<std::string> local_base_url;

  [[nodiscard]] std::string model_or(const VisionSettings& d) const {
    return local_model.value_or(d.local_model);
  }
  [[nodiscard]] std::string base_url_or(const VisionSettings& d) const {
    return local_base_url.value_or(d.local_base_url);
  }
};

VisionChoice load_vision_choice(Database& db, const std::string& user);

}  // namespace zavo::cloud
