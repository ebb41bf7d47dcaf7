// The engine's side of package mode, team staffing, vision routing and the
// set-up assistant: run sources that follow the account's package mode, team
// roles and vision routing, and the assistant's routes that call a model.
#pragma once

#include <string>

#include "agent/engine_runner.hpp"
#include "app.hpp"

namespace zavo::cloud {

// Adds package mode (the service's models, metered), the account's team
// roles and its vision routing to `sources`, and registers `assistant/configurar` and
// `assistant/message`. Call before the server starts.
void install_engine_features(CloudApp& app, EngineSources& sources, const std::string& service_key,
                             const engine::ProviderFactory& factory = {});

}  // namespace zavo::cloud
