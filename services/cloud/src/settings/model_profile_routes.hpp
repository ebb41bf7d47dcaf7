// Every route under /api/model-profiles: the stored profiles (keys sealed at
// rest), the active one, and the probes that call a model to list its models
// or test a profile.
#pragma once

#include <functional>
#include <string>

#include "accounts/accounts.hpp"
#include "db/database.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// The calls to a model the probes make, given by the agent. Their answers go
// to the interface as they are and they never throw.
struct ModelProbes {
  // {"models": [...], "error"?}
  std::function<json(const std::string& wire_format, const std::string& base_url,
                     const std::string& api_key)>
      discover;
  // {"ok", "response", "error", "reasoning_obeyed"?} for a profile given as
  // its stored fields plus `id` (when saved) and its key in clear as `api_key`.
  std::function<json(const json& profile)> test;
};

void register_model_profile_routes(http::Router& router, AccountService& accounts, Database& db,
                                   const std::string& service_key, ModelProbes probes);

}  // namespace zavo::cloud
