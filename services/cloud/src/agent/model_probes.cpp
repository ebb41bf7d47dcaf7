/*
 * Binds model discovery and the profile test to the engine's own functions; the test lambda first
 * turns the JSON profile into an engine::ModelProfile.
 */
#include "agent/model_probes.hpp"

#include "zavo/engine/provider.hpp"

namespace zavo::cloud {

ModelProbes engine_model_probes() {
  return {
      [](const std::string& wire_format, const std::string& base_url, const std::string& api_key) {
        return engine::discover_models(wire_format, base_url, api_key);
      },
      [](const json& profile) {
        return engine::test_profile(engine::ModelProfile::from_json(profile));
      },
  };
}

}  // namespace zavo::cloud
