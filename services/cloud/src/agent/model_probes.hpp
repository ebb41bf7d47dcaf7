// The engine behind the model profile probes: discovery and test calls.
#pragma once

#include "settings/model_profile_routes.hpp"

namespace zavo::cloud {

ModelProbes engine_model_probes();

}  // namespace zavo::cloud
