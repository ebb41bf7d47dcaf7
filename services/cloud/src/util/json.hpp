#pragma once

#include <nlohmann/json.hpp>

namespace zavo::cloud {

using json = nlohmann::json;

}  // namespace zavo::cloud
